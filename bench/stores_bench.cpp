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
  void request_restart() override {}
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }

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

void bench_appends(AppHandle& app) {
  must(call(app, "spreadsheet_session_upsert",
            {{"id", "bench-append"}, {"name", "bench"}, {"workbookPath", "/tmp/b.xlsx"}}),
       "upsert");
  const std::string payload =
      R"({"batch":{"id":"b","prompt":"fill the totals","status":"pending","mutations":[]}})";
  // Each call commits twice (insert, then the session stamp), so the disk's
  // sync latency bounds this figure.
  constexpr int kCalls = 300;
  const auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i)
    must(call(app, "spreadsheet_session_append_message",
              {{"sessionId", "bench-append"}, {"role", "agent_batch"}, {"payload", payload}}),
         "append");
  const double elapsed = seconds_since(start);
  fmt::print("spreadsheet_session_append_message: {} calls in {:.3f} s = {:.0f} calls/s\n", kCalls,
             elapsed, kCalls / elapsed);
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
  bench_appends(app);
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
