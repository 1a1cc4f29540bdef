/*
 * Wraps a SQLite connection and its prepared statements so that failures come back as text in a
 * Result instead of as return codes. A caller opens a Connection, prepares a Statement on it,
 * binds parameters, steps to a row and reads that row's columns. Overloads taking a name look up
 * the index and pass on to the overload taking an index, which does the work. A Statement borrows
 * the connection's handle for its error texts without owning it, so keep the Connection alive
 * while its statements are in use.
 */
#include "configuration/sqlite.h"

#include <fmt/format.h>

namespace tabrelle::sqlite {
namespace {

// Used for the wording of check_type's error. The default branch covers SQLITE_NULL, the one
// storage class without a case of its own.
std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

Result<Connection> Connection::open(const std::string& path, int flags, int busy_timeout_ms) {
  // c_str() would end at the first NUL, so "a\0b" would open a file named "a" instead of failing.
  if (path.find('\0') != std::string::npos)
    return std::unexpected(std::string("the database path contains a NUL character"));
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Takes ownership before rc is checked: SQLite usually hands out a handle even when opening
  // fails, and that handle must still be closed. The early returns below rely on this.
  Connection connection(raw);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before `connection` closes it. A null
    // handle means SQLite could not allocate one, which leaves only the general text for the code.
    return std::unexpected(raw ? std::string(sqlite3_errmsg(raw))
                               : std::string(sqlite3_errstr(rc)));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, busy_timeout_ms);
  // Debian's build leaves foreign keys off; the schema relies on them.
  if (auto on = connection.execute("PRAGMA foreign_keys = ON"); !on)
    return std::unexpected(on.error());
  return connection;
}

Result<void> Connection::execute(const std::string& sql) {
  char* message = nullptr;
  // Statements run in order up to the first failure. Those already finished keep their effect
  // unless the text opened a transaction.
  const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string error = message ? message : sqlite3_errstr(rc);
  // SQLite allocated the message, so SQLite must free it, and only after the copy above. Freeing
  // null does nothing.
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_.get());
}

std::int64_t Connection::changes() const {
  // Counts the rows of the latest completed INSERT, UPDATE or DELETE, so read it before the next
  // write on this connection.
  return sqlite3_changes64(db_.get());
}

std::string Connection::last_error() const {
  return sqlite3_errmsg(db_.get());
}

Result<Statement> Statement::prepare(Connection& connection, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // The length is passed because a string_view need not end in NUL. With no tail pointer, only the
  // first statement in `sql` is compiled and text after it is ignored.
  const int rc = sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()),
                                    &raw, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(raw);
    return std::unexpected(connection.last_error());
  }
  return Statement(connection.handle(), raw);
}

Result<int> Statement::parameter_index(std::string_view name) const {
  const std::string owned(name);
  const int index = sqlite3_bind_parameter_index(stmt_.get(), owned.c_str());
  // SQLite answers 0 for an unknown name, which cannot clash with a real parameter because their
  // indexes start at 1.
  if (index == 0) return std::unexpected(fmt::format("Invalid parameter name: {}", name));
  return index;
}

Result<void> Statement::bind_result(int rc) const {
  if (rc == SQLITE_OK) return {};
  return std::unexpected(std::string(sqlite3_errmsg(db_)));
}

Result<void> Statement::bind_text(std::string_view name, std::string_view value) {
  auto index = parameter_index(name);
  if (!index) return std::unexpected(index.error());
  return bind_text(*index, value);
}

Result<void> Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so `value` may be gone by the
  // time step() runs.
  return bind_result(sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind_int64(std::string_view name, std::int64_t value) {
  auto index = parameter_index(name);
  if (!index) return std::unexpected(index.error());
  return bind_int64(*index, value);
}

Result<void> Statement::bind_int64(int index, std::int64_t value) {
  return bind_result(sqlite3_bind_int64(stmt_.get(), index, value));
}

Result<void> Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  // A missing value is stored as SQL NULL, which optional_text reads back as an empty optional.
  if (!value) return bind_result(sqlite3_bind_null(stmt_.get(), index));
  return bind_text(index, *value);
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(std::string(sqlite3_errmsg(db_)));
}

Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

Result<int> Statement::column_index(std::string_view name) const {
  const int count = sqlite3_column_count(stmt_.get());
  for (int i = 0; i < count; ++i) {
    const char* column = sqlite3_column_name(stmt_.get(), i);
    // The comparison is exact, including case, and the first match wins when two columns share a
    // name.
    if (column && name == column) return i;
  }
  return std::unexpected(fmt::format("Invalid column name: {}", name));
}

Result<void> Statement::check_type(int index, int wanted) const {
  // Must come before the type query, whose result SQLite leaves undefined for an index out of
  // range.
  if (index < 0 || index >= sqlite3_column_count(stmt_.get()))
    return std::unexpected(fmt::format("Invalid column index: {}", index));
  // Without this check SQLite would convert silently: an integer 5 read as text would give "5".
  // Here it fails with "Invalid column type Integer at index: ...".
  const int actual = sqlite3_column_type(stmt_.get(), index);
  if (actual == wanted) return {};
  const char* name = sqlite3_column_name(stmt_.get(), index);
  return std::unexpected(fmt::format("Invalid column type {} at index: {}, name: {}",
                                     type_name(actual), index, name ? name : ""));
}

Result<std::string> Statement::text(std::string_view column) const {
  auto index = column_index(column);
  if (!index) return std::unexpected(index.error());
  return text(*index);
}

Result<std::string> Statement::text(int index) const {
  if (auto ok = check_type(index, SQLITE_TEXT); !ok) return std::unexpected(ok.error());
  // Text is fetched before its size so that the size counts the UTF-8 form. The bytes are copied
  // because SQLite's pointer lasts only until the next step or conversion.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
  const int size = sqlite3_column_bytes(stmt_.get(), index);
  return std::string(data ? data : "", static_cast<std::size_t>(size));
}

Result<std::int64_t> Statement::int64(std::string_view column) const {
  auto index = column_index(column);
  if (!index) return std::unexpected(index.error());
  return int64(*index);
}

Result<std::int64_t> Statement::int64(int index) const {
  if (auto ok = check_type(index, SQLITE_INTEGER); !ok) return std::unexpected(ok.error());
  return sqlite3_column_int64(stmt_.get(), index);
}

Result<std::optional<std::string>> Statement::optional_text(int index) const {
  // An index out of range skips this branch on purpose: text() then reports it as an error instead
  // of it passing for NULL.
  if (index >= 0 && index < sqlite3_column_count(stmt_.get()) &&
      sqlite3_column_type(stmt_.get(), index) == SQLITE_NULL)
    return std::optional<std::string>();
  auto value = text(index);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

}  // namespace tabrelle::sqlite
