// relaunch_app: restarts the process into the freshly installed version. The
// page's call is never answered when the restart goes ahead: the restarted
// process loads a new page. When the new process cannot be started, this one
// takes its lock back and the call is answered with the reason.
#include <fmt/format.h>

#include "main/command_bodies.h"
#include "main/instance_lock.h"
#include "util/log.h"

namespace tabrelle::commands {

CommandResult relaunch_app(AppHandle& app, const CommandArgs&) {
  log::info("tabrelle", "🔄 Relaunching app to apply update");
  // The new instance checks the lock at once: release it before asking.
  release_instance_lock();
  auto restarted = app.request_restart();
  if (restarted) return ok_null();

  if (auto lock = acquire_instance_lock(); lock) {
    LOCK_PATH.store(*lock);
  } else {
    log::error("tabrelle", "could not take the instance lock back: {}", lock.error());
  }
  return std::unexpected(restarted.error());
}

}  // namespace tabrelle::commands
