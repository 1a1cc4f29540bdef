// Placeholder bodies: these commands answer an error until their module lands.
#include "main/command_bodies.h"
#include "main/stubs/not_available.h"

namespace tabrelle::commands {

CommandResult read_workbook_file(AppHandle&, const CommandArgs&) {
  return not_available("read_workbook_file");
}

CommandResult write_workbook_file(AppHandle&, const CommandArgs&) {
  return not_available("write_workbook_file");
}

CommandResult read_change_log(AppHandle&, const CommandArgs&) {
  return not_available("read_change_log");
}

CommandResult append_change_batch(AppHandle&, const CommandArgs&) {
  return not_available("append_change_batch");
}

}  // namespace tabrelle::commands
