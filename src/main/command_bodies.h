/*
 * Declares the functions that carry out the page's commands, all with the signature that the
 * command table stores as a function pointer. The dispatcher extracts the arguments a table entry
 * lists and then calls the body, whose result is either serialised JSON or the error text for the
 * page. validate_workbook_context stands apart: argument conversion calls it, so a bad context is
 * refused before any body runs.
 */
#pragma once
// The bodies of the page's application commands. Each module that owns a
// command defines its body in namespace tabrelle::commands.
#include "main/command_types.h"

namespace tabrelle::commands {

// Its workbookContext has passed validate_workbook_context by the time the body runs, and is read
// with object().
CommandResult spreadsheet_agent_turn(AppHandle& app, const CommandArgs& args);
CommandResult spreadsheet_agent_stop(AppHandle& app, const CommandArgs& args);
CommandResult spreadsheet_tool_result(AppHandle& app, const CommandArgs& args);
CommandResult generate_session_title(AppHandle& app, const CommandArgs& args);
// The limit is optional, so the body has to cope with an absent one.
CommandResult spreadsheet_session_list(AppHandle& app, const CommandArgs& args);
CommandResult spreadsheet_session_upsert(AppHandle& app, const CommandArgs& args);
CommandResult spreadsheet_session_rename(AppHandle& app, const CommandArgs& args);
CommandResult spreadsheet_session_archive(AppHandle& app, const CommandArgs& args);
CommandResult spreadsheet_session_delete(AppHandle& app, const CommandArgs& args);
CommandResult spreadsheet_session_append_message(AppHandle& app, const CommandArgs& args);
CommandResult spreadsheet_session_get_messages(AppHandle& app, const CommandArgs& args);
CommandResult spreadsheet_session_add_tokens(AppHandle& app, const CommandArgs& args);
CommandResult read_workbook_file(AppHandle& app, const CommandArgs& args);
CommandResult offer_workbook_file(AppHandle& app, const CommandArgs& args);
// The content arrives as text under bytesB64, since arguments are taken from JSON and not from a
// bytes payload.
CommandResult write_workbook_file(AppHandle& app, const CommandArgs& args);
CommandResult list_recovery_snapshots(AppHandle& app, const CommandArgs& args);
CommandResult delete_recovery_snapshot(AppHandle& app, const CommandArgs& args);
CommandResult read_change_log(AppHandle& app, const CommandArgs& args);
CommandResult append_change_batch(AppHandle& app, const CommandArgs& args);
CommandResult vrko_get_setting(AppHandle& app, const CommandArgs& args);
CommandResult vrko_set_setting(AppHandle& app, const CommandArgs& args);
CommandResult vrko_get_model(AppHandle& app, const CommandArgs& args);
CommandResult vrko_set_model(AppHandle& app, const CommandArgs& args);
CommandResult check_for_updates(AppHandle& app, const CommandArgs& args);
CommandResult install_update(AppHandle& app, const CommandArgs& args);
CommandResult authenticate_user(AppHandle& app, const CommandArgs& args);
CommandResult openai_codex_login(AppHandle& app, const CommandArgs& args);
// Runs synchronously, so the dispatcher's caller waits until it returns.
CommandResult logout_user(AppHandle& app, const CommandArgs& args);
// A successful result is dropped by the dispatcher; only an error is answered.
CommandResult relaunch_app(AppHandle& app, const CommandArgs& args);
CommandResult openai_codex_logout(AppHandle& app, const CommandArgs& args);
CommandResult openai_codex_status(AppHandle& app, const CommandArgs& args);

// Checks a `workbookContext` argument before the agent turn runs.
std::expected<void, std::string> validate_workbook_context(const Json& value);

}  // namespace tabrelle::commands
