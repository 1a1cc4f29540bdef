// Placeholder bodies: these commands answer an error until their module lands.
#include "main/command_bodies.h"
#include "main/stubs/not_available.h"

namespace tabrelle::commands {

CommandResult authenticate_user(AppHandle&, const CommandArgs&) {
  return not_available("authenticate_user");
}

CommandResult logout_user(AppHandle&, const CommandArgs&) {
  return not_available("logout_user");
}

}  // namespace tabrelle::commands
