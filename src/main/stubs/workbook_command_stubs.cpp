// Placeholder bodies: these commands answer an error until their module lands.
#include "main/command_bodies.h"
#include "main/stubs/not_available.h"

namespace tabrelle::commands {

CommandResult spreadsheet_session_list(AppHandle&, const CommandArgs&) {
  return not_available("spreadsheet_session_list");
}

CommandResult spreadsheet_session_upsert(AppHandle&, const CommandArgs&) {
  return not_available("spreadsheet_session_upsert");
}

CommandResult spreadsheet_session_rename(AppHandle&, const CommandArgs&) {
  return not_available("spreadsheet_session_rename");
}

CommandResult spreadsheet_session_archive(AppHandle&, const CommandArgs&) {
  return not_available("spreadsheet_session_archive");
}

CommandResult spreadsheet_session_delete(AppHandle&, const CommandArgs&) {
  return not_available("spreadsheet_session_delete");
}

CommandResult spreadsheet_session_append_message(AppHandle&, const CommandArgs&) {
  return not_available("spreadsheet_session_append_message");
}

CommandResult spreadsheet_session_get_messages(AppHandle&, const CommandArgs&) {
  return not_available("spreadsheet_session_get_messages");
}

CommandResult spreadsheet_session_add_tokens(AppHandle&, const CommandArgs&) {
  return not_available("spreadsheet_session_add_tokens");
}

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

CommandResult vrko_get_setting(AppHandle&, const CommandArgs&) {
  return not_available("vrko_get_setting");
}

CommandResult vrko_set_setting(AppHandle&, const CommandArgs&) {
  return not_available("vrko_set_setting");
}

}  // namespace tabrelle::commands
