#pragma once
// Routes one page call: plugin commands pass the allow-list and go to their
// native handler; every other name goes to the application's dispatcher.
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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
//
// Some events are announced once, possibly before the page listens (an
// update found at start, while the page still shows sign-in): for those the
// last payload is kept and handed to each listener that registers later.
class EventListeners {
 public:
  std::int64_t listen(std::string event);
  bool unlisten(std::string_view event, std::int64_t id);
  bool has(std::string_view event) const;

  // Keeps the last payload emitted for `event` from now on.
  void keep_last_payload_of(std::string event);
  // Called for every application event; remembers the payload of kept events.
  void record_emitted(std::string_view event, const std::string& payload_json);
  // The payload a listener of `event` that registers now is owed, if any.
  std::optional<std::string> kept_payload(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, std::string> by_id_;
  std::map<std::string, std::optional<std::string>, std::less<>> kept_;
};

}  // namespace tabrelle::desktop
