// Measures the stores: session message appends per second, the session list
// over 10,000 sessions, and writing a 50 MB workbook (time and peak memory).
// Runs against a temporary data folder; prints one line per figure.
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "configuration/database.h"
#include "configuration/state.h"
#include "main/command_args.h"
#include "main/command_table.h"
#include "util/base64.h"
#include "util/log.h"

namespace {

using namespace tabrelle;
using Clock = std::chrono::steady_clock;

class BenchApp : public AppHandle {
 public:
  explicit BenchApp(AppState& state) : state_(state) {}
  AppState& state() override { return state_; }
  std::expected<void, std::string> emit(std::string_view, std::string) override { return {}; }
  void request_exit(int) override {}
  std::expected<void, std::string> request_restart() override { return {}; }
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  std::expected<std::string, std::string> offer_file_to_page(std::vector<std::uint8_t>) override {
    return std::unexpected(std::string("no page"));
  }

 private:
  AppState& state_;
};

CommandResult call(AppHandle& app, std::string_view name, Json payload) {
  const CommandSpec* spec = find_command(name);
  auto args = extract_args(name, spec->args, CommandPayload(std::move(payload)));
  if (!args) return std::unexpected(args.error());
  return spec->body(app, *args);
}

void must(const CommandResult& result, std::string_view what) {
  if (!result) {
    fmt::print(stderr, "{} failed: {}\n", what, result.error());
    std::exit(1);
  }
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident set figures of this process in KiB, from /proc/self/status.
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// A bare baseline: plain SQLite, one transaction per append holding the
// message insert and the session stamp. On its own connection to the store's
// file (so the same journal mode), or on a new file in write-ahead-log mode
// with SQLite's default sync setting and the same tables.
class PlainAppender {
 public:
  explicit PlainAppender(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      fmt::print(stderr, "baseline open failed: {}\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
    sqlite3_busy_timeout(db_, 5000);
    prepare();
  }

  // A new file at `file` in WAL mode, with the tables and indexes of the
  // store at `store`.
  static PlainAppender write_ahead_log_copy(const std::filesystem::path& store,
                                            const std::filesystem::path& file) {
    std::vector<std::string> schema;
    {
      sqlite3* source = nullptr;
      sqlite3_open_v2(store.c_str(), &source, SQLITE_OPEN_READONLY, nullptr);
      sqlite3_stmt* rows = nullptr;
      sqlite3_prepare_v2(source,
                         "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND tbl_name IN "
                         "('spreadsheet_sessions', 'spreadsheet_session_messages') ORDER BY "
                         "type = 'index'",
                         -1, &rows, nullptr);
      while (sqlite3_step(rows) == SQLITE_ROW)
        schema.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
      sqlite3_finalize(rows);
      sqlite3_close(source);
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    for (const auto& sql : schema) {
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        fmt::print(stderr, "baseline schema failed: {}\n", sqlite3_errmsg(db));
        std::exit(1);
      }
    }
    sqlite3_exec(db,
                 "INSERT INTO spreadsheet_sessions (id, name, workbook_path) VALUES "
                 "('bench-append', 'bench', '/tmp/b.xlsx')",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return PlainAppender(file);
  }

  PlainAppender(PlainAppender&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)),
        insert_(std::exchange(other.insert_, nullptr)),
        stamp_(std::exchange(other.stamp_, nullptr)) {}

  // The file's journal mode and the connection's sync setting, as SQLite reports them.
  std::string settings() {
    return fmt::format("journal_mode={}, synchronous={}", pragma("journal_mode"),
                       pragma("synchronous"));
  }

  ~PlainAppender() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(stamp_);
    sqlite3_close(db_);
  }

  void append(const std::string& session, const std::string& role, const std::string& payload) {
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_bind_text(insert_, 1, session.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert_, 2, role.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert_, 3, payload.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(insert_);
    sqlite3_reset(insert_);
    sqlite3_bind_text(stamp_, 1, session.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(stamp_);
    sqlite3_reset(stamp_);
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      fmt::print(stderr, "baseline commit failed: {}\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
  }

 private:
  std::string pragma(const char* name) {
    sqlite3_stmt* row = nullptr;
    sqlite3_prepare_v2(db_, fmt::format("PRAGMA {}", name).c_str(), -1, &row, nullptr);
    std::string value = sqlite3_step(row) == SQLITE_ROW
                            ? reinterpret_cast<const char*>(sqlite3_column_text(row, 0))
                            : "?";
    sqlite3_finalize(row);
    return value;
  }

  void prepare() {
    sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_,
                       "INSERT INTO spreadsheet_session_messages (session_id, role, payload) "
                       "VALUES (?1, ?2, ?3)",
                       -1, &insert_, nullptr);
    sqlite3_prepare_v2(db_,
                       "UPDATE spreadsheet_sessions SET updated_at = datetime('now') WHERE id = ?1",
                       -1, &stamp_, nullptr);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* stamp_ = nullptr;
};

void bench_appends(AppHandle& app, const std::filesystem::path& database) {
  must(call(app, "spreadsheet_session_upsert",
            {{"id", "bench-append"}, {"name", "bench"}, {"workbookPath", "/tmp/b.xlsx"}}),
       "upsert");
  const std::string payload =
      R"({"batch":{"id":"b","prompt":"fill the totals","status":"pending","mutations":[]}})";
  PlainAppender plain(database);
  PlainAppender bare_wal =
      PlainAppender::write_ahead_log_copy(database, database.parent_path() / "bare-wal.sqlite");
  // Rounds alternate between the three, so a busy disk weighs on each alike;
  // the disk's sync latency bounds every figure.
  constexpr int kRounds = 6;
  constexpr int kPerRound = 50;
  double project_s = 0;
  double plain_s = 0;
  double wal_s = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < kPerRound; ++i)
      must(call(app, "spreadsheet_session_append_message",
                {{"sessionId", "bench-append"}, {"role", "agent_batch"}, {"payload", payload}}),
           "append");
    project_s += seconds_since(start);
    start = Clock::now();
    for (int i = 0; i < kPerRound; ++i) plain.append("bench-append", "agent_batch", payload);
    plain_s += seconds_since(start);
    start = Clock::now();
    for (int i = 0; i < kPerRound; ++i) bare_wal.append("bench-append", "agent_batch", payload);
    wal_s += seconds_since(start);
  }
  constexpr int kCalls = kRounds * kPerRound;
  fmt::print(
      "spreadsheet_session_append_message: {} calls in {:.3f} s = {:.0f} calls/s ({}); plain "
      "SQLite on the same file, one transaction per append: {:.0f} appends/s; ratio {:.2f}x\n",
      kCalls, project_s, kCalls / project_s, plain.settings(), kCalls / plain_s,
      plain_s / project_s);
  fmt::print(
      "  against bare SQLite in WAL mode ({}), one transaction per append: {:.0f} appends/s; "
      "ratio {:.2f}x (target >= 1.0x)\n",
      bare_wal.settings(), kCalls / wal_s, wal_s / project_s);
}

void bench_list(AppHandle& app) {
  app.state().with_connection([](sqlite::Connection& c) {
    auto filled = c.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT INTO spreadsheet_sessions (id, name, workbook_path, updated_at) SELECT "
        "printf('%08d-0000-4000-8000-000000000000', i), 'Session ' || i, '/home/user/Book' || i "
        "|| '.xlsx', datetime('now', '-' || i || ' seconds') FROM n");
    if (!filled) {
      fmt::print(stderr, "fill failed: {}\n", filled.error());
      std::exit(1);
    }
  });
  for (const std::int64_t limit : {std::int64_t{50}, std::int64_t{200}, std::int64_t{-1}}) {
    constexpr int kRounds = 20;
    std::size_t bytes = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
      auto listed = call(app, "spreadsheet_session_list", {{"limit", limit}});
      must(listed, "list");
      bytes = listed->size();
    }
    const double per_call = seconds_since(start) / kRounds;
    fmt::print(
        "spreadsheet_session_list over 10,000 sessions, limit {}: {:.2f} ms per call ({} bytes "
        "of JSON)\n",
        limit, per_call * 1000, bytes);
  }
}

// Runs in a child process so that its peak memory is its own.
void bench_write(AppHandle& app, const std::filesystem::path& folder) {
  constexpr std::size_t kSize = 50 * 1024 * 1024;
  std::string bytes(kSize, '\0');
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= kSize; i += 8) {
    const auto v = random();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  Json payload = {{"path", (folder / "Big.xlsx").string()}, {"bytesB64", base64::encode(bytes)}};
  bytes = std::string();
  bytes.shrink_to_fit();

  {
    const auto decode_start = Clock::now();
    auto decoded = base64::decode(payload["bytesB64"].get_ref<const std::string&>());
    fmt::print("  of which base64 decoding alone: {:.3f} s\n", seconds_since(decode_start));
  }
  const long before = status_kib("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
  const auto start = Clock::now();
  must(call(app, "write_workbook_file", std::move(payload)), "write");
  const double elapsed = seconds_since(start);
  const long peak = status_kib("VmHWM");
  fmt::print(
      "write_workbook_file 50 MiB: {:.3f} s; resident before the call {:.1f} MiB (holding the "
      "66.7 MiB base64 argument), peak during the call {:.1f} MiB (+{:.1f} MiB)\n",
      elapsed, before / 1024.0, peak / 1024.0, (peak - before) / 1024.0);
}

}  // namespace

int main() {
  log::set_stdout_enabled(false);
  std::string pattern = (std::filesystem::temp_directory_path() / "tabrelle-bench-XXXXXX").string();
  const std::filesystem::path root = ::mkdtemp(pattern.data());
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

  AppState state;
  if (auto opened = open_database_into(state); !opened) {
    fmt::print(stderr, "{}\n", opened.error());
    return 1;
  }
  BenchApp app(state);
  bench_appends(app, root / "data" / "com.tabrelle.desktop" / "tabrelle.sqlite");
  bench_list(app);

  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    bench_write(app, root);
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);

  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
