#include "desktop/logic/dialog_page_script.h"

namespace tabrelle::desktop {

std::string dialog_page_script() {
  // The message dialog with a cancel label answers as a confirmation (the
  // page is granted "message" but not "confirm").
  return R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var ipc = handlers && handlers.ipc;
  if (!ipc) return;
  var text = function (message) { return message === undefined ? "" : String(message); };
  var show = function (args) {
    return ipc.postMessage({ cmd: "plugin:dialog|message", args: args });
  };
  window.alert = function alert(message) {
    show({ message: text(message), kind: "info" }).catch(function (e) { console.error(e); });
  };
  window.confirm = function confirm(message) {
    return show({ message: text(message), kind: "info", okLabel: "OK", cancelLabel: "Cancel" })
      .then(function (answer) { return answer === true; });
  };
})();)JS";
}

}  // namespace tabrelle::desktop
