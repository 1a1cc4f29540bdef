// relaunch_app: restarts the process into the freshly installed version. The
// page's call is never answered; the restarted process loads a new page.
#include "main/command_bodies.h"
#include "main/instance_lock.h"
#include "util/log.h"

namespace tabrelle::commands {

CommandResult relaunch_app(AppHandle& app, const CommandArgs&) {
  log::info("tabrelle", "🔄 Relaunching app to apply update");
  // The new instance checks the lock at once: release it before asking.
  release_instance_lock();
  app.request_restart();
  return ok_null();
}

}  // namespace tabrelle::commands
