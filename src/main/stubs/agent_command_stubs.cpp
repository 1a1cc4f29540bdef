// Placeholder bodies: these commands answer an error until their module lands.
#include "main/command_bodies.h"
#include "main/stubs/not_available.h"

namespace tabrelle::commands {

CommandResult spreadsheet_agent_turn(AppHandle&, const CommandArgs&) {
  return not_available("spreadsheet_agent_turn");
}

CommandResult spreadsheet_agent_stop(AppHandle&, const CommandArgs&) {
  return not_available("spreadsheet_agent_stop");
}

CommandResult spreadsheet_tool_result(AppHandle&, const CommandArgs&) {
  return not_available("spreadsheet_tool_result");
}

}  // namespace tabrelle::commands
