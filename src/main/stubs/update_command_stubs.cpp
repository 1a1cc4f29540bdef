// Placeholder bodies: these commands answer an error until their module lands.
#include "main/command_bodies.h"
#include "main/stubs/not_available.h"

namespace tabrelle::commands {

CommandResult check_for_updates(AppHandle&, const CommandArgs&) {
  return not_available("check_for_updates");
}

CommandResult install_update(AppHandle&, const CommandArgs&) {
  return not_available("install_update");
}

}  // namespace tabrelle::commands
