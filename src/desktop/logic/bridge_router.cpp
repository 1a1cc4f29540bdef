/*
 * Sends each page call down one of two paths, chosen by the prefix of its name, and turns failures
 * on the way into error answers. A plugin call must pass the access check before its handler is
 * looked up; other names go to dispatch_command. EventListeners stands apart: one mutex guards its
 * listener ids and kept payloads.
 */
#include "desktop/logic/bridge_router.h"

#include <exception>

#include "main/command_dispatcher.h"

namespace tabrelle::desktop {

// Adding a key again replaces its earlier handler.
void PluginRegistry::add(std::string key, PluginHandler handler) {
  handlers_[std::move(key)] = std::move(handler);
}

// The pointer refers to the map's own entry, which stays in place when other keys are added.
const PluginHandler* PluginRegistry::find(std::string_view key) const {
  auto it = handlers_.find(key);
  return it == handlers_.end() ? nullptr : &it->second;
}

void route_ipc_call(IpcRequest request, const BridgeCaller& caller, const AccessCheck& access,
                    const PluginRegistry& plugins, const AppHandlePtr& app, Answer answer) {
  if (request.cmd.starts_with("plugin:")) {
    // Without an access check every plugin command is refused, with the same text as an unknown
    // one.
    if (!access) {
      answer(std::unexpected(command_not_found_text(request.cmd)));
      return;
    }
    auto admitted =
        access(request.cmd, caller.window_label, caller.webview_label, caller.from_local_origin);
    if (!admitted) {
      answer(std::unexpected(admitted.error()));
      return;
    }
    const PluginHandler* handler = plugins.find(request.cmd);
    if (handler == nullptr) {
      answer(std::unexpected(command_not_found_text(request.cmd)));
      return;
    }
    Json args =
        std::holds_alternative<Json>(request.args) ? std::get<Json>(request.args) : Json::object();
    // The handler gets a copy of answer, so the catch can still use this one. A handler must
    // therefore not throw after it has answered, or the call would be answered twice.
    try {
      (*handler)(PluginCall{request.cmd, std::move(args), answer});
    } catch (const std::exception& e) {
      answer(std::unexpected(std::string(e.what())));
    }
    return;
  }

  CommandCall call;
  // Copied, not moved: the not-found text below still needs the name.
  call.name = request.cmd;
  call.payload = std::move(request.args);
  call.app = app;
  call.answer = answer;
  if (!dispatch_command(call)) answer(std::unexpected(command_not_found_text(request.cmd)));
}

// Ids count up from 1 and are not reused, so a late unlisten cannot remove a newer listener.
std::int64_t EventListeners::listen(std::string event) {
  std::lock_guard lock(mutex_);
  std::int64_t id = next_id_++;
  by_id_.emplace(id, std::move(event));
  return id;
}

bool EventListeners::unlisten(std::string_view event, std::int64_t id) {
  std::lock_guard lock(mutex_);
  auto it = by_id_.find(id);
  if (it == by_id_.end() || it->second != event) return false;
  by_id_.erase(it);
  return true;
}

bool EventListeners::has(std::string_view event) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, name] : by_id_) {
    if (name == event) return true;
  }
  return false;
}

// An empty entry marks the event as kept with nothing emitted yet. Repeating the call leaves a
// stored payload alone.
void EventListeners::keep_last_payload_of(std::string event) {
  std::lock_guard lock(mutex_);
  kept_.try_emplace(std::move(event));
}

void EventListeners::record_emitted(std::string_view event, const std::string& payload_json) {
  std::lock_guard lock(mutex_);
  if (auto it = kept_.find(event); it != kept_.end()) it->second = payload_json;
}

std::optional<std::string> EventListeners::kept_payload(std::string_view event) const {
  std::lock_guard lock(mutex_);
  auto it = kept_.find(event);
  return it == kept_.end() ? std::nullopt : it->second;
}

}  // namespace tabrelle::desktop
