#pragma once
// Routes one page call: plugin commands pass the allow-list and go to their
// native handler; every other name goes to the application's dispatcher.
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "desktop/logic/ipc_request.h"
#include "main/command_types.h"

namespace tabrelle::desktop {

using Answer = std::function<void(CommandResult)>;

struct PluginCall {
  std::string key;  // "plugin:<module>|<command>"
  Json args;        // the call's argument object
  Answer answer;    // called exactly once (possibly later, on the main thread)
};
using PluginHandler = std::function<void(PluginCall)>;

// Plugin commands the desktop layer implements, by command key.
class PluginRegistry {
 public:
  void add(std::string key, PluginHandler handler);
  const PluginHandler* find(std::string_view key) const;

 private:
  std::map<std::string, PluginHandler, std::less<>> handlers_;
};

struct BridgeCaller {
  std::string window_label;
  std::string webview_label;
  bool from_local_origin = false;
};

using AccessCheck = std::function<std::expected<void, std::string>(
    std::string_view key, std::string_view window_label, std::string_view webview_label,
    bool from_local_origin)>;

// Answers `answer` exactly once unless the command is one that never answers
// (the restart). Runs on the thread that delivers the page's calls.
void route_ipc_call(IpcRequest request, const BridgeCaller& caller, const AccessCheck& access,
                    const PluginRegistry& plugins, const AppHandlePtr& app, Answer answer);

// Ids handed out by "plugin:event|listen", so the page can unlisten later and
// the desktop layer can tell whether the page listens to an event at all.
class EventListeners {
 public:
  std::int64_t listen(std::string event);
  bool unlisten(std::string_view event, std::int64_t id);
  bool has(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, std::string> by_id_;
};

}  // namespace tabrelle::desktop
