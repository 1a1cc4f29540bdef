// The page's chat session commands: one session-store operation each, every
// database failure answered as "DB error: {}".
#include <fmt/format.h>

#include "main/command_bodies.h"
#include "repository/session_store.h"
#include "util/log.h"

namespace tabrelle::commands {
namespace {

constexpr std::string_view kLogTarget = "tabrelle::engine::workbook::session_commands";
// Applies when the page sends no limit; a limit it does send goes to the store unchanged.
constexpr std::int64_t kDefaultListLimit = 50;

// Returns the bare `unexpected`, which converts to the result type of whichever command returns
// it.
std::unexpected<std::string> db_error(const std::string& error) {
  return std::unexpected(fmt::format("DB error: {}", error));
}

// For operations whose success carries no value: the page gets null, or the prefixed error text.
CommandResult null_or_db_error(const sqlite::Result<void>& result) {
  if (!result) return db_error(result.error());
  return ok_null();
}

// Starts from an explicit array so that no records gives [] and not null. The `to_json` overload
// is picked by the record type, so sessions and messages share this code while keeping the store's
// order.
template <typename Record>
OrderedJson json_array(const std::vector<Record>& records) {
  OrderedJson array = OrderedJson::array();
  for (const auto& record : records) array.push_back(to_json(record));
  return array;
}

}  // namespace

CommandResult spreadsheet_session_list(AppHandle& app, const CommandArgs& args) {
  auto sessions =
      list_sessions(app.state(), args.optional_int64("limit").value_or(kDefaultListLimit));
  if (!sessions) return db_error(sessions.error());
  return ok_json(json_array(*sessions));
}

CommandResult spreadsheet_session_upsert(AppHandle& app, const CommandArgs& args) {
  const auto& id = args.text("id");
  const auto& name = args.text("name");
  const auto& path = args.text("workbookPath");
  // Logged before the store is called, so the line shows an attempt and also appears when the
  // upsert fails.
  log::info(kLogTarget, "session_upsert: id={} name={} path={}", id, name, path);
  return null_or_db_error(upsert_session(app.state(), id, name, path));
}

// Neither the id nor the new name is checked here; both reach the store as given, and its result
// alone decides the answer.
CommandResult spreadsheet_session_rename(AppHandle& app, const CommandArgs& args) {
  return null_or_db_error(rename_session(app.state(), args.text("id"), args.text("name")));
}

CommandResult spreadsheet_session_archive(AppHandle& app, const CommandArgs& args) {
  return null_or_db_error(archive_session(app.state(), args.text("id")));
}

CommandResult spreadsheet_session_delete(AppHandle& app, const CommandArgs& args) {
  return null_or_db_error(delete_session(app.state(), args.text("id")));
}

// Unlike the other writing commands, this one answers with a value: the id the store returned for
// the appended message. The payload is handed over as text, without being parsed here.
CommandResult spreadsheet_session_append_message(AppHandle& app, const CommandArgs& args) {
  auto id = append_session_message(app.state(), args.text("sessionId"), args.text("role"),
                                   args.text("payload"));
  if (!id) return db_error(id.error());
  return ok_json(Json(*id));
}

CommandResult spreadsheet_session_get_messages(AppHandle& app, const CommandArgs& args) {
  auto messages = get_session_messages(app.state(), args.text("sessionId"));
  if (!messages) return db_error(messages.error());
  return ok_json(json_array(*messages));
}

// The four counts have the same type, so swapping two would still compile and book tokens under
// the wrong heading. Keep the order input, output, cache read, cache creation when changing this
// call.
CommandResult spreadsheet_session_add_tokens(AppHandle& app, const CommandArgs& args) {
  return null_or_db_error(add_session_tokens(app.state(), args.text("sessionId"),
                                             args.int64("input"), args.int64("output"),
                                             args.int64("cacheRead"), args.int64("cacheCreation")));
}

}  // namespace tabrelle::commands
