// relaunch_app: restarts the process into the freshly installed version. The
// page's call is never answered; the restarted process loads a new page.
#include "main/command_bodies.h"
#include "main/relaunch.h"
#include "util/log.h"

namespace tabrelle {
namespace {

std::function<void()>& lock_releaser() {
  static std::function<void()> release;
  return release;
}

}  // namespace

void set_relaunch_lock_releaser(std::function<void()> release) {
  lock_releaser() = std::move(release);
}

}  // namespace tabrelle

namespace tabrelle::commands {

CommandResult relaunch_app(AppHandle& app, const CommandArgs&) {
  log::info("tabrelle", "🔄 Relaunching app to apply update");
  // The new instance checks the lock at once: release it before asking.
  if (auto& release = lock_releaser()) release();
  app.request_restart();
  return ok_null();
}

}  // namespace tabrelle::commands
