/*
 * Holds the one list that ties each command name to its arguments, run mode, lane and body. The
 * dispatcher takes the list through command_table, finds the entry by name, extracts the arguments
 * it names and runs its body, either directly or on a task. Adding a command takes a declaration
 * in command_bodies.h and a row here; without the row the page's call is answered as not found.
 */
#include "main/command_table.h"

#include <algorithm>
#include <array>
#include <vector>

#include "main/command_bodies.h"

namespace tabrelle {
namespace {

using enum ArgType;
constexpr auto S = RunMode::Spawned;
constexpr auto Sync = RunMode::Synchronous;
// Network requests and waits for the user run apart from the quick commands.
constexpr auto kWaits = TaskLane::LongWait;

// Built on the first call, which the language makes safe across threads, and constant afterwards.
// Spawned tasks keep a pointer to their entry while they run, so entries must not move or change
// once the table exists.
const std::vector<CommandSpec>& table() {
  // Positional rows follow the field order of CommandSpec: name, mode, args, body, answers, lane.
  // Rows that set only the lane use named fields, since answers comes before it. A row without a
  // lane gets TaskLane::Short, and for synchronous rows the lane has no effect. Keys must match,
  // letter for letter, what the page sends and what the body asks for. Their order decides which
  // bad argument is reported: if both "id" and "name" are missing from a rename, the error names
  // "id".
  static const std::vector<CommandSpec> specs = {
      {"spreadsheet_agent_turn",
       S,
       {{"tabId", Text},
        {"batchId", Text},
        {"prompt", Text},
        {"workbookContext", WorkbookContext},
        {"priorBatchesContext", OptionalText}},
       commands::spreadsheet_agent_turn},
      {"spreadsheet_agent_stop", S, {{"batchId", Text}}, commands::spreadsheet_agent_stop},
      {"spreadsheet_tool_result",
       S,
       {{"toolUseId", Text}, {"content", Text}},
       commands::spreadsheet_tool_result},
      {.name = "generate_session_title",
       .mode = S,
       .args = {{"prompt", Text}, {"justification", OptionalText}},
       .body = commands::generate_session_title,
       .lane = kWaits},
      {"spreadsheet_session_list",
       S,
       {{"limit", OptionalInt64}},
       commands::spreadsheet_session_list},
      {"spreadsheet_session_upsert",
       S,
       {{"id", Text}, {"name", Text}, {"workbookPath", Text}},
       commands::spreadsheet_session_upsert},
      {"spreadsheet_session_rename",
       S,
       {{"id", Text}, {"name", Text}},
       commands::spreadsheet_session_rename},
      {"spreadsheet_session_archive", S, {{"id", Text}}, commands::spreadsheet_session_archive},
      {"spreadsheet_session_delete", S, {{"id", Text}}, commands::spreadsheet_session_delete},
      {"spreadsheet_session_append_message",
       S,
       {{"sessionId", Text}, {"role", Text}, {"payload", Text}},
       commands::spreadsheet_session_append_message},
      {"spreadsheet_session_get_messages",
       S,
       {{"sessionId", Text}},
       commands::spreadsheet_session_get_messages},
      {"spreadsheet_session_add_tokens",
       S,
       {{"sessionId", Text},
        {"input", Int64},
        {"output", Int64},
        {"cacheRead", Int64},
        {"cacheCreation", Int64}},
       commands::spreadsheet_session_add_tokens},
      {"read_workbook_file", S, {{"path", Text}}, commands::read_workbook_file},
      {"offer_workbook_file", S, {{"path", Text}}, commands::offer_workbook_file},
      {"write_workbook_file",
       S,
       {{"path", Text}, {"bytesB64", Text}},
       commands::write_workbook_file},
      {"list_recovery_snapshots", S, {}, commands::list_recovery_snapshots},
      {"delete_recovery_snapshot", S, {{"tabId", Text}}, commands::delete_recovery_snapshot},
      {"read_change_log", S, {{"workbookPath", Text}}, commands::read_change_log},
      {"append_change_batch",
       S,
       {{"workbookPath", Text}, {"batchJson", Text}},
       commands::append_change_batch},
      {"vrko_get_setting", S, {{"key", Text}}, commands::vrko_get_setting},
      {"vrko_set_setting", S, {{"key", Text}, {"value", Text}}, commands::vrko_set_setting},
      {"vrko_get_model", S, {{"provider", Text}}, commands::vrko_get_model},
      {"vrko_set_model", S, {{"provider", Text}, {"model", Text}}, commands::vrko_set_model},
      {.name = "check_for_updates",
       .mode = S,
       .args = {},
       .body = commands::check_for_updates,
       .lane = kWaits},
      {.name = "install_update",
       .mode = S,
       .args = {},
       .body = commands::install_update,
       .lane = kWaits},
      {"authenticate_user", S, {{"email", Text}, {"password", Text}}, commands::authenticate_user},
      {.name = "openai_codex_login",
       .mode = S,
       .args = {},
       .body = commands::openai_codex_login,
       .lane = kWaits},
      {"logout_user", Sync, {}, commands::logout_user},
      {"relaunch_app", Sync, {}, commands::relaunch_app, /*answers=*/false},
      {"openai_codex_logout", Sync, {}, commands::openai_codex_logout},
      {"openai_codex_status", Sync, {}, commands::openai_codex_status},
  };
  return specs;
}

}  // namespace

// The span views the static vector, so it stays valid for as long as the table does, and callers
// may keep pointers into it.
std::span<const CommandSpec> command_table() {
  return table();
}

// A linear scan in which the first match wins, so a second row with the same name would never be
// reached. The pointer refers to the table's own entry and must not be freed.
const CommandSpec* find_command(std::string_view name) {
  const auto& specs = table();
  auto it = std::find_if(specs.begin(), specs.end(),
                         [&](const CommandSpec& spec) { return spec.name == name; });
  return it == specs.end() ? nullptr : &*it;
}

}  // namespace tabrelle
