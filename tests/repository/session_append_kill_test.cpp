// A process killed while it appends session messages: every append it was told
// had been written is in the database afterwards, and the file is intact.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "configuration/database.h"
#include "configuration/test_database.h"
#include "repository/session_store.h"

namespace tabrelle {
namespace {

constexpr std::string_view kSession = "session-killed";

std::string payload_of(std::int64_t n) {
  // Long enough that appends span pages of the file.
  return std::to_string(n) + ":" + std::string(1500, 'x');
}

// The child: appends numbered messages until it is killed, telling the parent
// each number once the store has acknowledged it.
[[noreturn]] void append_until_killed(int acknowledged_fd, std::int64_t first) {
  AppState state;
  if (!open_database_into(state)) ::_exit(2);
  if (!upsert_session(state, kSession, "killed", "/books/k.xlsx")) ::_exit(3);
  for (std::int64_t n = first;; ++n) {
    if (!append_session_message(state, kSession, "user", payload_of(n))) ::_exit(4);
    if (::write(acknowledged_fd, &n, sizeof n) != sizeof n) ::_exit(5);
  }
}

struct KilledRun {
  std::int64_t last_acknowledged = 0;
  int child_status = 0;
};

// Starts a child appending from `first`, kills it once `kill_after` appends
// were acknowledged, and collects every acknowledgement it sent before dying.
KilledRun kill_while_appending(std::int64_t first, int kill_after) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    append_until_killed(fds[1], first);
  }
  ::close(fds[1]);
  KilledRun run{first - 1, 0};
  int seen = 0;
  std::int64_t n = 0;
  while (::read(fds[0], &n, sizeof n) == sizeof n) {
    run.last_acknowledged = n;
    if (++seen == kill_after) ::kill(child, SIGKILL);
  }
  ::close(fds[0]);
  ::waitpid(child, &run.child_status, 0);
  return run;
}

std::vector<std::int64_t> stored_numbers(AppState& state) {
  std::vector<std::int64_t> numbers;
  auto messages = get_session_messages(state, kSession);
  EXPECT_TRUE(messages) << messages.error();
  if (!messages) return numbers;
  for (const auto& m : *messages)
    numbers.push_back(std::stoll(m.payload.substr(0, m.payload.find(':'))));
  return numbers;
}

TEST(SessionAppendKilled, EveryAcknowledgedAppendSurvivesAndTheFileStaysIntact) {
  testing::TempHome home;
  std::int64_t next = 1;
  // Kills right after the first append, and later ones once the log has grown
  // past SQLite's automatic checkpoint (1,000 pages), so a kill can land inside one.
  for (const int kill_after : {1, 7, 150, 1200}) {
    const KilledRun run = kill_while_appending(next, kill_after);
    ASSERT_TRUE(WIFSIGNALED(run.child_status)) << "child ended with " << run.child_status;
    ASSERT_EQ(WTERMSIG(run.child_status), SIGKILL);

    AppState state;
    auto reopened = open_database_into(state);
    ASSERT_TRUE(reopened) << reopened.error();
    const auto numbers = stored_numbers(state);
    ASSERT_FALSE(numbers.empty());
    // In order, without gaps, and at least up to the last acknowledged one; the
    // append in flight at the kill may or may not have landed.
    for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], std::int64_t(i) + 1);
    EXPECT_GE(numbers.back(), run.last_acknowledged) << "after killing at " << kill_after;
    EXPECT_LE(numbers.back(), run.last_acknowledged + 1);
    state.with_connection([](sqlite::Connection& c) {
      auto check = sqlite::Statement::prepare(c, "PRAGMA integrity_check");
      ASSERT_TRUE(check) << check.error();
      ASSERT_TRUE(check->step().value_or(false));
      EXPECT_EQ(check->text(0).value_or("?"), "ok");
    });
    next = numbers.back() + 1;
  }
}

}  // namespace
}  // namespace tabrelle
