/*
 * Stores chat sessions and their messages in SQLite and reads them back as records. A public
 * operation enters through state.with_connection and passes its values as bound parameters, not as
 * part of the SQL text. Rows then go through the row mappings into records, which to_json turns
 * into the page's form. Single-statement writes rely on SQLite's own commit, while appending a
 * message and adding tokens group their statements in an explicit transaction.
 */
#include "repository/session_store.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <utility>

namespace tabrelle {
namespace {

using sqlite::Connection;
using sqlite::Result;
using sqlite::Statement;

// Named text parameters and their values for one statement.
using TextParams = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Binds by name, so the order of `params` is free, but each name must be spelled as in the SQL,
// "@" included. Parameters of other types are left for the caller to bind before the first step.
Result<Statement> prepare_with_texts(Connection& connection, std::string_view sql,
                                     TextParams params) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return statement;
  for (const auto& [name, value] : params)
    if (auto bound = statement->bind_text(name, value); !bound)
      return std::unexpected(bound.error());
  return statement;
}

// For writes of one statement with text parameters only. Success means that the statement ran, not
// that it matched a row.
Result<void> run_with_texts(AppState& state, std::string_view sql, TextParams params) {
  return state.with_connection([&](Connection& connection) -> Result<void> {
    auto statement = prepare_with_texts(connection, sql, params);
    if (!statement) return std::unexpected(statement.error());
    return statement->run();
  });
}

// Steps through every row; the first failure discards the rows read so far.
template <typename Record, typename Mapping>
Result<std::vector<Record>> collect(Statement& statement, Mapping map_row) {
  std::vector<Record> records;
  for (;;) {
    auto row = statement.step();
    if (!row) return std::unexpected(row.error());
    // A false value marks the end of the rows, so a query without matches gives an empty vector,
    // not an error.
    if (!*row) return records;
    auto record = map_row(statement);
    if (!record) return std::unexpected(record.error());
    records.push_back(std::move(*record));
  }
}

// Runs an operation's statements as one transaction, so they share one
// commit (one round of journal syncs) instead of committing one by one. A
// failed body is rolled back; its error is the operation's.
template <typename Body>
auto in_transaction(Connection& connection, Body body) -> decltype(body()) {
  // IMMEDIATE takes the write lock at once, so what the body reads cannot be changed by another
  // connection before the body writes. SQLite does not nest BEGIN, so a body must not start a
  // transaction of its own.
  if (auto began = connection.execute("BEGIN IMMEDIATE"); !began)
    return std::unexpected(began.error());
  auto result = body();
  // Autocommit is 0 while a transaction is open. SQLite may already have rolled back by itself
  // after a severe error, and a ROLLBACK without a transaction would only fail.
  const bool open = sqlite3_get_autocommit(connection.handle()) == 0;
  if (!result) {
    if (open) (void)connection.execute("ROLLBACK");
    return result;
  }
  if (auto committed = connection.execute("COMMIT"); !committed) {
    // A COMMIT refused because the database is busy leaves the transaction open; without this
    // rollback the next BEGIN on the connection would fail.
    if (sqlite3_get_autocommit(connection.handle()) == 0) (void)connection.execute("ROLLBACK");
    return std::unexpected(committed.error());
  }
  return result;
}

Result<std::int64_t> insert_message(Connection& connection, std::string_view session_id,
                                    std::string_view role, std::string_view payload) {
  auto insert = prepare_with_texts(
      connection,
      "INSERT INTO spreadsheet_session_messages (session_id, role, payload) VALUES (@sid, "
      "@role, @payload)",
      {{"@sid", session_id}, {"@role", role}, {"@payload", payload}});
  if (!insert) return std::unexpected(insert.error());
  if (auto ran = insert->run(); !ran) return std::unexpected(ran.error());
  // The connection keeps only the latest rowid, so it is read before another insert can replace
  // it.
  return connection.last_insert_rowid();
}

// Read the named columns into the given fields in order, stopping at the first failure.
Result<void> read_texts(const Statement& row,
                        std::initializer_list<std::pair<std::string_view, std::string*>> columns) {
  // Fields read before a failure keep their new values, so the caller must drop the half-filled
  // record, as the row mappings do.
  for (const auto& [column, field] : columns) {
    auto value = row.text(column);
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  return {};
}

Result<void> read_ints(const Statement& row,
                       std::initializer_list<std::pair<std::string_view, std::int64_t*>> columns) {
  for (const auto& [column, field] : columns) {
    auto value = row.int64(column);
    if (!value) return std::unexpected(value.error());
    *field = *value;
  }
  return {};
}

// SQLite turns an integer sum that overflows into a real number, which the
// row mapping refuses from then on, so one such addition would break every
// later list. Refuses the addition instead; an unknown id passes (the UPDATE
// then changes nothing).
Result<void> totals_stay_integers(Connection& connection, std::string_view session_id,
                                  const std::array<std::int64_t, 4>& additions) {
  auto statement =
      prepare_with_texts(connection,
                         "SELECT total_input_tokens, total_output_tokens, total_cache_read_tokens, "
                         "total_cache_creation_tokens FROM spreadsheet_sessions WHERE id = @id",
                         {{"@id", session_id}});
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return {};
  // `i` is both the column position in the SELECT and the index in `additions`, so both must keep
  // the order input, output, cache read, cache creation.
  for (int i = 0; i < 4; ++i) {
    auto total = statement->int64(i);
    std::int64_t sum = 0;
    // The sum itself is not used; only the overflow flag matters. With a stored total of
    // 9223372036854775800, adding 7 reaches the largest 64-bit value and passes, while adding 8 is
    // refused.
    if (total && __builtin_add_overflow(*total, additions[i], &sum))
      return std::unexpected(std::string("integer overflow"));
  }
  return {};
}

}  // namespace

Result<SpreadsheetSession> session_from_row(const Statement& row) {
  SpreadsheetSession s;
  if (auto ok = read_texts(row, {{"id", &s.id},
                                 {"name", &s.name},
                                 {"workbook_path", &s.workbook_path},
                                 {"created_at", &s.created_at},
                                 {"updated_at", &s.updated_at},
                                 {"last_opened_at", &s.last_opened_at}});
      !ok)
    return std::unexpected(ok.error());
  auto archived = row.int64("archived");
  if (!archived) return std::unexpected(archived.error());
  // Checked before narrowing, because the cast would drop the high bits: 4294967296 would turn
  // into 0 and read as not archived.
  if (*archived < std::numeric_limits<std::int32_t>::min() ||
      *archived > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(
        fmt::format("Integer {} out of range for a 32-bit column: archived", *archived));
  s.archived = static_cast<std::int32_t>(*archived);
  if (auto ok = read_ints(row, {{"total_input_tokens", &s.total_input_tokens},
                                {"total_output_tokens", &s.total_output_tokens},
                                {"total_cache_read_tokens", &s.total_cache_read_tokens},
                                {"total_cache_creation_tokens", &s.total_cache_creation_tokens}});
      !ok)
    return std::unexpected(ok.error());
  return s;
}

Result<SessionMessage> session_message_from_row(const Statement& row) {
  SessionMessage m;
  auto id = row.int64("id");
  if (!id) return std::unexpected(id.error());
  m.id = *id;
  if (auto ok = read_texts(row, {{"session_id", &m.session_id},
                                 {"role", &m.role},
                                 {"payload", &m.payload},
                                 {"created_at", &m.created_at}});
      !ok)
    return std::unexpected(ok.error());
  return m;
}

// Keys are written out in the order the page receives them, so moving a line here changes the
// output. They equal the column names that session_from_row reads.
OrderedJson to_json(const SpreadsheetSession& s) {
  OrderedJson j = OrderedJson::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["workbook_path"] = s.workbook_path;
  j["created_at"] = s.created_at;
  j["updated_at"] = s.updated_at;
  j["last_opened_at"] = s.last_opened_at;
  j["archived"] = s.archived;
  j["total_input_tokens"] = s.total_input_tokens;
  j["total_output_tokens"] = s.total_output_tokens;
  j["total_cache_read_tokens"] = s.total_cache_read_tokens;
  j["total_cache_creation_tokens"] = s.total_cache_creation_tokens;
  return j;
}

OrderedJson to_json(const SessionMessage& m) {
  OrderedJson j = OrderedJson::object();
  j["id"] = m.id;
  j["session_id"] = m.session_id;
  j["role"] = m.role;
  j["payload"] = m.payload;
  j["created_at"] = m.created_at;
  return j;
}

Result<std::vector<SpreadsheetSession>> list_sessions(AppState& state, std::int64_t limit) {
  return state.with_connection([&](Connection& connection)
                                   -> Result<std::vector<SpreadsheetSession>> {
    // Selecting all columns is fine because the mapping reads them by name, not by position.
    // datetime() brings the stored text to one format before comparing; text it cannot parse
    // becomes NULL and sorts last. Sessions updated in the same second have no fixed order between
    // them.
    auto statement = Statement::prepare(
        connection,
        "SELECT * FROM spreadsheet_sessions WHERE archived = 0 ORDER BY datetime(updated_at) DESC "
        "LIMIT ?1");
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind_int64(1, limit); !bound) return std::unexpected(bound.error());
    return collect<SpreadsheetSession>(*statement, session_from_row);
  });
}

// On a known id only the name, the path and two of the times change; created_at, the token totals
// and `archived` stay. An archived session that is upserted therefore remains absent from
// list_sessions. ON CONFLICT(id) needs a unique or primary key on that column.
Result<void> upsert_session(AppState& state, std::string_view id, std::string_view name,
                            std::string_view workbook_path) {
  return run_with_texts(
      state,
      "INSERT INTO spreadsheet_sessions (id, name, workbook_path, created_at, updated_at, "
      "last_opened_at) VALUES (@id, @name, @path, datetime('now'), datetime('now'), "
      "datetime('now')) ON CONFLICT(id) DO UPDATE SET name = excluded.name, workbook_path = "
      "excluded.workbook_path, updated_at = datetime('now'), last_opened_at = datetime('now')",
      {{"@id", id}, {"@name", name}, {"@path", workbook_path}});
}

// An unknown id changes no row and still succeeds. The new updated_at moves the session to the
// front of the list; last_opened_at is left alone.
Result<void> rename_session(AppState& state, std::string_view id, std::string_view name) {
  return run_with_texts(
      state,
      "UPDATE spreadsheet_sessions SET name = @name, updated_at = datetime('now') WHERE id = @id",
      {{"@id", id}, {"@name", name}});
}

// Only sets the flag that list_sessions filters on; the messages and totals stay, and
// get_session_messages still returns them.
Result<void> archive_session(AppState& state, std::string_view id) {
  return run_with_texts(
      state,
      "UPDATE spreadsheet_sessions SET archived = 1, updated_at = datetime('now') WHERE id = @id",
      {{"@id", id}});
}

// SQLite carries out the cascade to the messages only on a connection with foreign key enforcement
// switched on.
Result<void> delete_session(AppState& state, std::string_view id) {
  return run_with_texts(state, "DELETE FROM spreadsheet_sessions WHERE id = @id", {{"@id", id}});
}

// Insert and stamp share one commit, but only the insert decides the outcome. If the stamp fails
// and the transaction survives, the message is committed with the session's old updated_at.
Result<std::int64_t> append_session_message(AppState& state, std::string_view session_id,
                                            std::string_view role, std::string_view payload) {
  return state.with_connection([&](Connection& connection) -> Result<std::int64_t> {
    // Set when the failed stamp also ended the transaction, which autocommit being back on
    // reveals.
    bool rolled_back_by_stamp = false;
    auto id = in_transaction(connection, [&]() -> Result<std::int64_t> {
      auto inserted = insert_message(connection, session_id, role, payload);
      if (!inserted) return inserted;
      // The message is stored; a failure to stamp the session does not undo that.
      if (auto stamp = prepare_with_texts(
              connection,
              "UPDATE spreadsheet_sessions SET updated_at = datetime('now') WHERE id = @id",
              {{"@id", session_id}});
          stamp && !stamp->run())
        rolled_back_by_stamp = sqlite3_get_autocommit(connection.handle()) != 0;
      // Returned even after a failed stamp, so in_transaction goes on to COMMIT. If the
      // transaction is already gone, that COMMIT fails and `id` holds its error, which the retry
      // below replaces.
      return inserted;
    });
    // Some failures (a full disk, an I/O error) end the transaction by
    // themselves: the insert went with it, so it is stored on its own.
    if (rolled_back_by_stamp) return insert_message(connection, session_id, role, payload);
    return id;
  });
}

// Ascending id puts the messages in the order of their ids, whatever their timestamps say. A
// session without messages, or an unknown one, gives an empty vector.
Result<std::vector<SessionMessage>> get_session_messages(AppState& state,
                                                         std::string_view session_id) {
  return state.with_connection([&](Connection& connection) -> Result<std::vector<SessionMessage>> {
    auto statement = prepare_with_texts(
        connection,
        "SELECT * FROM spreadsheet_session_messages WHERE session_id = @sid ORDER BY id ASC",
        {{"@sid", session_id}});
    if (!statement) return std::unexpected(statement.error());
    return collect<SessionMessage>(*statement, session_message_from_row);
  });
}

// The arguments are amounts to add, not new totals: a stored input total of 100 and an `input` of
// 20 give 120.
Result<void> add_session_tokens(AppState& state, std::string_view session_id, std::int64_t input,
                                std::int64_t output, std::int64_t cache_read,
                                std::int64_t cache_creation) {
  return state.with_connection([&](Connection& connection) -> Result<void> {
    return in_transaction(connection, [&]() -> Result<void> {
      // Must run in the same transaction as the UPDATE, so that the totals checked are the ones
      // added to. One overflowing counter refuses all four additions.
      if (auto fits = totals_stay_integers(connection, session_id,
                                           {input, output, cache_read, cache_creation});
          !fits)
        return fits;
      auto statement = prepare_with_texts(
          connection,
          "UPDATE spreadsheet_sessions SET total_input_tokens = total_input_tokens + @in, "
          "total_output_tokens = total_output_tokens + @out, total_cache_read_tokens = "
          "total_cache_read_tokens + @cr, total_cache_creation_tokens = "
          "total_cache_creation_tokens "
          "+ @cc, updated_at = datetime('now') WHERE id = @id",
          {{"@id", session_id}});
      // So far only the id is bound. The four counts follow as integers, since prepare_with_texts
      // handles text alone; a parameter left unbound would be NULL and make its sum NULL.
      if (!statement) return std::unexpected(statement.error());
      const std::pair<std::string_view, std::int64_t> counts[] = {
          {"@in", input}, {"@out", output}, {"@cr", cache_read}, {"@cc", cache_creation}};
      for (const auto& [name, value] : counts)
        if (auto bound = statement->bind_int64(name, value); !bound)
          return std::unexpected(bound.error());
      return statement->run();
    });
  });
}

}  // namespace tabrelle
