// Placeholder bodies: these commands answer an error until their module lands.
#include "main/command_bodies.h"
#include "main/stubs/not_available.h"

namespace tabrelle::commands {

CommandResult generate_session_title(AppHandle&, const CommandArgs&) {
  return not_available("generate_session_title");
}

CommandResult vrko_get_model(AppHandle&, const CommandArgs&) {
  return not_available("vrko_get_model");
}

CommandResult vrko_set_model(AppHandle&, const CommandArgs&) {
  return not_available("vrko_set_model");
}

}  // namespace tabrelle::commands
