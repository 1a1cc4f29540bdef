#pragma once
// The chat session store: sessions with their token totals, and each
// session's append-only message log. Every operation holds the AppState lock
// for all of its statements; the error is SQLite's text.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/sqlite.h"
#include "configuration/state.h"
#include "util/json.h"

namespace tabrelle {

struct SpreadsheetSession {
  std::string id;
  std::string name;
  std::string workbook_path;
  std::string created_at;
  std::string updated_at;
  std::string last_opened_at;
  std::int32_t archived = 0;  // 0 or 1, as stored
  std::int64_t total_input_tokens = 0;
  std::int64_t total_output_tokens = 0;
  std::int64_t total_cache_read_tokens = 0;
  std::int64_t total_cache_creation_tokens = 0;
};

struct SessionMessage {
  std::int64_t id = 0;
  std::string session_id;
  std::string role;
  std::string payload;
  std::string created_at;
};

// Row mappings, columns read by name; a missing column, a NULL or another
// storage type fails (and so does an `archived` value outside 32 bits).
sqlite::Result<SpreadsheetSession> session_from_row(const sqlite::Statement& row);
sqlite::Result<SessionMessage> session_message_from_row(const sqlite::Statement& row);

// The records as the page receives them: keys in field order.
OrderedJson to_json(const SpreadsheetSession& session);
OrderedJson to_json(const SessionMessage& message);

// Non-archived sessions, most recently updated first; a negative limit means all.
sqlite::Result<std::vector<SpreadsheetSession>> list_sessions(AppState& state, std::int64_t limit);
sqlite::Result<void> upsert_session(AppState& state, std::string_view id, std::string_view name,
                                    std::string_view workbook_path);
sqlite::Result<void> rename_session(AppState& state, std::string_view id, std::string_view name);
sqlite::Result<void> archive_session(AppState& state, std::string_view id);
// The session's messages go with it (ON DELETE CASCADE).
sqlite::Result<void> delete_session(AppState& state, std::string_view id);
// Returns the new message's id; stamps the session's `updated_at`.
sqlite::Result<std::int64_t> append_session_message(AppState& state, std::string_view session_id,
                                                    std::string_view role,
                                                    std::string_view payload);
sqlite::Result<std::vector<SessionMessage>> get_session_messages(AppState& state,
                                                                 std::string_view session_id);
sqlite::Result<void> add_session_tokens(AppState& state, std::string_view session_id,
                                        std::int64_t input, std::int64_t output,
                                        std::int64_t cache_read, std::int64_t cache_creation);

}  // namespace tabrelle
