#include "desktop/logic/ipc_request.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>

#include <stdexcept>
#include "util/bounded_json.h"

namespace tabrelle::desktop {

std::expected<IpcRequest, std::string> parse_ipc_message(const Json& message,
                                                         std::string_view token) {
  if (!message.is_object()) return std::unexpected(std::string(kForeignCallText));
  auto t = message.find("t");
  if (t == message.end() || !t->is_string() || token.empty()) {
    return std::unexpected(std::string(kForeignCallText));
  }
  const auto& sent = t->get_ref<const std::string&>();
  if (sent.size() != token.size() || CRYPTO_memcmp(sent.data(), token.data(), token.size()) != 0) {
    return std::unexpected(std::string(kForeignCallText));
  }
  auto m = message.find("m");
  if (m == message.end() || !m->is_object()) {
    return std::unexpected(std::string("invalid IPC message: expected an object with `cmd`"));
  }
  auto cmd = m->find("cmd");
  if (cmd == m->end() || !cmd->is_string()) {
    return std::unexpected(std::string("invalid IPC message: `cmd` must be a string"));
  }
  IpcRequest request;
  request.cmd = cmd->get<std::string>();
  auto args = m->find("args");
  if (args != m->end() && !args->is_null()) request.args = *args;
  return request;
}

namespace {

std::string too_deep_text() {
  return fmt::format("IPC message refused: it nests deeper than {} levels", kMaxIpcMessageDepth);
}

}  // namespace

std::expected<IpcRequest, std::string> read_ipc_message(const char* json_text,
                                                        std::string_view token) {
  if (json_text == nullptr)
    return std::unexpected(std::string("IPC message refused: it could not be read as JSON"));
  const std::string_view text(json_text);
  if (text.size() > kMaxIpcMessageBytes) {
    return std::unexpected(
        fmt::format("IPC message refused: it is larger than {} MiB", kMaxIpcMessageBytes >> 20));
  }
  auto message = parse_json_within_depth(text, kMaxIpcMessageDepth);
  if (!message && message.error().too_deep) {
    return std::unexpected(too_deep_text());
  }
  // Text that is not JSON never came from the page's wrapper.
  return parse_ipc_message(message ? *message : Json(), token);
}

std::string new_bridge_token() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("no random bytes for the bridge token");
  }
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

std::string bridge_bootstrap_script(std::string_view token) {
  // Runs before any page script. The token lives only in this closure; the
  // wrapper's source text does not contain it. Everything the wrapper calls
  // is taken now (the native postMessage and Reflect.apply), so page script
  // that later replaces Function.prototype.call or apply, or Reflect.apply,
  // never sees the message with the token. Messages always leave through
  // this frame's own handler, whatever `this` a caller supplies (a child
  // frame's handler would post from that frame). The prototype is patched
  // (not the handler object) so every reference to the handler carries it.
  //
  // A message nested deeper than the native side reads is refused here with
  // the native side's own words: WebKit drops a message nested some tens of
  // thousands deep without settling its promise, so the native side would
  // never hear of it. The walk is bounded by depth and by the values it
  // visits (a message of shared objects could list exponentially many);
  // past that bound the native side judges the message itself.
  return fmt::format(
      R"JS((function () {{
  var handlers = window.webkit && window.webkit.messageHandlers;
  var ipc = handlers && handlers.ipc;
  if (!ipc) return;
  var proto = Object.getPrototypeOf(ipc);
  var post = proto.postMessage;
  var apply = Reflect.apply;
  var keys = Object.keys;
  var isView = ArrayBuffer.isView;
  var PromiseType = Promise;
  var ErrorType = Error;
  var token = "{}";
  var maxDepth = {};
  var maxVisits = 1000000;
  function tooDeep(root) {{
    var values = [root], depths = [1], n = 1, visits = 0;
    while (n > 0) {{
      n--;
      var value = values[n], depth = depths[n];
      if (value === null || typeof value !== "object" || isView(value)) continue;
      if (depth > maxDepth) return true;
      if (++visits > maxVisits) return false;
      var names = keys(value);
      for (var i = 0; i < names.length; i++) {{
        values[n] = value[names[i]];
        depths[n] = depth + 1;
        n++;
      }}
    }}
    return false;
  }}
  Object.defineProperty(proto, "postMessage", {{
    value: function postMessage(message) {{
      var wrapped = {{ t: token, m: message }};
      if (tooDeep(wrapped)) {{
        return new PromiseType(function (resolve, reject) {{
          reject(new ErrorType("{}"));
        }});
      }}
      return apply(post, ipc, [wrapped]);
    }},
    writable: false, configurable: false, enumerable: false
  }});
}})();)JS",
      token, kMaxIpcMessageDepth, too_deep_text());
}

std::string subframe_bridge_block_script() {
  // Injected into every frame before its own scripts: a frame other than the
  // top one (an iframe, a sandboxed srcdoc frame) cannot post to the native
  // side at all, whatever it holds.
  return R"JS((function () {
  if (window === window.top) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var ipc = handlers && handlers.ipc;
  if (!ipc) return;
  Object.defineProperty(Object.getPrototypeOf(ipc), "postMessage", {
    value: function postMessage() {
      return Promise.reject(new Error("IPC call refused: only the application's top frame may call"));
    },
    writable: false, configurable: false, enumerable: false
  });
})();)JS";
}

}  // namespace tabrelle::desktop
