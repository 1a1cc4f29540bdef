#pragma once
// A thin RAII layer over the SQLite C interface. Every failure is the text
// SQLite gives for it ("FOREIGN KEY constraint failed"), or a short text of
// our own for a column that is missing or of another type.
#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tabrelle::sqlite {

template <typename T>
using Result = std::expected<T, std::string>;

class Connection {
 public:
  // Opens `path` with `flags` (SQLITE_OPEN_*), switches on extended result
  // codes and foreign-key enforcement, and sets the busy timeout.
  static Result<Connection> open(const std::string& path, int flags, int busy_timeout_ms);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;

  sqlite3* handle() const { return db_.get(); }

  // Runs one or more statements that return no rows of interest.
  Result<void> execute(const std::string& sql);

  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  std::string last_error() const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Connection(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

// One prepared statement; finalised when it goes out of scope.
class Statement {
 public:
  static Result<Statement> prepare(Connection& connection, std::string_view sql);

  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  // `name` includes its prefix ("@id"); `index` starts at 1.
  Result<void> bind_text(std::string_view name, std::string_view value);
  Result<void> bind_text(int index, std::string_view value);
  Result<void> bind_int64(std::string_view name, std::int64_t value);
  Result<void> bind_int64(int index, std::int64_t value);
  Result<void> bind_optional_text(int index, const std::optional<std::string>& value);

  // True when a row is ready, false when the statement has finished.
  Result<bool> step();
  // Steps until the statement finishes.
  Result<void> run();

  // Strict typed reads of the current row: a NULL or another storage type fails.
  Result<std::string> text(std::string_view column) const;
  Result<std::string> text(int index) const;
  Result<std::int64_t> int64(std::string_view column) const;
  Result<std::int64_t> int64(int index) const;
  Result<std::optional<std::string>> optional_text(int index) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Result<int> parameter_index(std::string_view name) const;
  Result<int> column_index(std::string_view name) const;
  Result<void> check_type(int index, int wanted) const;
  Result<void> bind_result(int rc) const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

}  // namespace tabrelle::sqlite
