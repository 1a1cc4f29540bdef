/*
 * Drives dispatch_command with a small table of its own and checks which calls it takes, on which
 * thread the body runs and how often each call is answered. A call carries a name, a payload, the
 * app and a channel; the Answers object behind that channel records what comes back, while the
 * bodies report through the global `observed`. Bodies that block do so on its condition variable
 * until a test, or at the latest TearDown, sets `release`. Each Answers object must outlive the
 * call it was given to, since the channel keeps a pointer to it.
 */
#include "main/command_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "main/task_runtime.h"
#include "support/fake_app.h"

namespace tabrelle {
namespace {

using namespace std::chrono_literals;

// Records every answer of one call.
struct Answers {
  // Guards the two fields that the channel writes, because spawned commands answer from another
  // thread.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CommandResult> results;
  // Holds the thread of the latest answer only.
  std::thread::id answered_on;

  std::function<void(CommandResult)> channel() {
    return [this](CommandResult r) {
      std::lock_guard lock(mutex);
      results.push_back(std::move(r));
      answered_on = std::this_thread::get_id();
      // Notifying while the lock is held keeps a waiter from returning, and perhaps destroying
      // this object, before notify_all has finished.
      changed.notify_all();
    };
  }
  // Returns at once if enough answers are already in, and false after five seconds. Surplus
  // answers also satisfy it, so a test for an exact number has to call count() as well.
  bool wait(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return results.size() >= count; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return results.size();
  }
};

// Bodies are plain functions, so the test's observations live here.
struct Observed {
  std::mutex mutex;
  // Signals both kinds of change, a body entering and `release` being set, so every waiter has to
  // test its own condition again after waking.
  std::condition_variable changed;
  int inside = 0;      // bodies currently running
  int max_inside = 0;  // most bodies seen running at once
  std::thread::id body_thread;
  bool release = false;
};
Observed observed;

CommandResult echo(AppHandle&, const CommandArgs& args) {
  {
    std::lock_guard lock(observed.mutex);
    observed.body_thread = std::this_thread::get_id();
  }
  // The value is answered as JSON text, so v comes back with its quotes, as "v".
  return ok_json(Json(args.text("value")));
}

CommandResult thrower(AppHandle&, const CommandArgs&) {
  throw std::runtime_error("boom");
}

CommandResult failing(AppHandle&, const CommandArgs&) {
  return std::unexpected(std::string("restart refused"));
}

CommandResult succeeding(AppHandle&, const CommandArgs&) {
  return ok_null();
}

// Waits until another call is inside too (or the test releases it).
CommandResult rendezvous(AppHandle&, const CommandArgs&) {
  std::unique_lock lock(observed.mutex);
  ++observed.inside;
  // Keeps the peak, which stays at 2 after the bodies have left, so the test cannot miss the
  // moment when both were inside.
  observed.max_inside = std::max(observed.max_inside, observed.inside);
  observed.changed.notify_all();
  observed.changed.wait_for(lock, 5s, [] { return observed.inside >= 2 || observed.release; });
  // Both bodies stay inside until released. If the first left as soon as it met the second,
  // `inside` could drop back to 1 before the second had checked it, and the second would wait out
  // its time.
  observed.changed.wait_for(lock, 5s, [] { return observed.release; });
  --observed.inside;
  return ok_null();
}

// Waits like a sign-in or an agent batch: until the test releases it.
CommandResult held(AppHandle&, const CommandArgs&) {
  std::unique_lock lock(observed.mutex);
  ++observed.inside;
  observed.changed.notify_all();
  // Waiting gives up the mutex, which is what lets many of these bodies be inside together. The
  // limit of 30 seconds ends the body even if no release comes.
  observed.changed.wait_for(lock, 30s, [] { return observed.release; });
  --observed.inside;
  return ok_null();
}

const std::vector<CommandSpec>& test_table() {
  // The two restart rows differ only in their body: with `answers` false an error is still
  // delivered, but a success is not. Only the last row asks for the LongWait lane; the others keep
  // the default one.
  static const std::vector<CommandSpec> table = {
      {"echo_spawned", RunMode::Spawned, {{"value", ArgType::Text}}, echo},
      {"echo_sync", RunMode::Synchronous, {{"value", ArgType::Text}}, echo},
      {"throw_spawned", RunMode::Spawned, {}, thrower},
      {"throw_sync", RunMode::Synchronous, {}, thrower},
      {"restart_fails", RunMode::Synchronous, {}, failing, /*answers=*/false},
      {"restart_works", RunMode::Synchronous, {}, succeeding, /*answers=*/false},
      {"meet", RunMode::Spawned, {}, rendezvous},
      {.name = "wait_long",
       .mode = RunMode::Spawned,
       .args = {},
       .body = held,
       .lane = TaskLane::LongWait},
  };
  return table;
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `observed` outlives each fixture, so a `release` left true by the test before would let the
    // blocking bodies run straight through.
    std::lock_guard lock(observed.mutex);
    observed.inside = observed.max_inside = 0;
    observed.release = false;
    observed.body_thread = {};
  }
  void TearDown() override {
    {
      std::lock_guard lock(observed.mutex);
      // The release has to come before the wait below, or bodies still blocked after a failed
      // assertion would use up its five seconds. Waiting for the tasks then keeps late bodies from
      // touching `observed` once the next test has reset it.
      observed.release = true;
      observed.changed.notify_all();
    }
    EXPECT_TRUE(wait_for_tasks(5s));
  }

  // The result tells only whether the name was found and the call taken. Success or failure of the
  // command itself arrives through `answers`.
  bool dispatch(std::string name, Json payload, Answers& answers) {
    CommandCall call{std::move(name), std::move(payload), app_, answers.channel()};
    return dispatch_command(test_table(), call);
  }

  std::shared_ptr<testing::FakeApp> app_ = std::make_shared<testing::FakeApp>();
};

TEST_F(DispatcherTest, UnknownOrCaseDifferingNamesAreLeftToTheFramework) {
  // Covers a different case, a trailing space, a mere prefix of a real name and the empty name.
  // None may match, and none may be answered either.
  for (const char* name : {"Echo_sync", "echo_sync ", "echo", "", "ECHO_SPAWNED"}) {
    Answers answers;
    EXPECT_FALSE(dispatch(name, Json::object(), answers)) << name;
    EXPECT_EQ(answers.count(), 0u) << name;
  }
  EXPECT_EQ(command_not_found_text("Echo_sync"), "Command Echo_sync not found");
}

TEST_F(DispatcherTest, SynchronousCommandAnswersBeforeReturning) {
  Answers answers;
  ASSERT_TRUE(dispatch("echo_sync", Json{{"value", "v"}}, answers));
  // Uses count() without waiting, because the answer must already be there when dispatch returns.
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_EQ(answers.results[0], CommandResult("\"v\""));
  EXPECT_EQ(answers.answered_on, std::this_thread::get_id());
}

TEST_F(DispatcherTest, SpawnedCommandRunsOffTheCallingThread) {
  Answers answers;
  ASSERT_TRUE(dispatch("echo_spawned", Json{{"value", "v"}, {"extra", 1}}, answers));
  ASSERT_TRUE(answers.wait(1));
  EXPECT_EQ(answers.results[0], CommandResult("\"v\""));
  EXPECT_NE(answers.answered_on, std::this_thread::get_id());
  std::lock_guard lock(observed.mutex);
  EXPECT_NE(observed.body_thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, EveryCallIsAnsweredExactlyOnce) {
  struct Case {
    const char* name;
    Json payload;
    CommandResult expected;
  };
  const Case cases[] = {
      {"echo_spawned", Json{{"value", "x"}}, CommandResult("\"x\"")},
      {"echo_spawned", Json{{"value", 1}},
       std::unexpected(std::string("invalid args `value` for command `echo_spawned`: invalid "
                                   "type: integer `1`, expected a string"))},
      {"echo_sync", Json::object(),
       std::unexpected(std::string("invalid args `value` for command `echo_sync`: command "
                                   "echo_sync missing required key value"))},
      {"throw_spawned", Json::object(), std::unexpected(std::string("throw_spawned failed: boom"))},
      {"throw_sync", Json::object(), std::unexpected(std::string("throw_sync failed: boom"))},
      {"restart_fails", Json::object(), std::unexpected(std::string("restart refused"))},
  };
  for (const auto& c : cases) {
    Answers answers;
    ASSERT_TRUE(dispatch(c.name, c.payload, answers));
    ASSERT_TRUE(answers.wait(1)) << c.name;
    // An answer sent twice could arrive after the first wait has returned. Letting the tasks
    // finish first makes the count below final.
    ASSERT_TRUE(wait_for_tasks(5s));
    ASSERT_EQ(answers.count(), 1u) << c.name;
    EXPECT_EQ(answers.results[0], c.expected) << c.name;
  }
}

TEST_F(DispatcherTest, SuccessfulRestartLeavesTheCallUnanswered) {
  Answers answers;
  ASSERT_TRUE(dispatch("restart_works", Json::object(), answers));
  EXPECT_EQ(answers.count(), 0u);
}

TEST_F(DispatcherTest, SpawnedCallsRunConcurrently) {
  Answers first, second;
  ASSERT_TRUE(dispatch("meet", Json::object(), first));
  ASSERT_TRUE(dispatch("meet", Json::object(), second));
  {
    std::unique_lock lock(observed.mutex);
    ASSERT_TRUE(observed.changed.wait_for(lock, 5s, [] { return observed.max_inside >= 2; }))
        << "the second call waited for the first";
    observed.release = true;
    observed.changed.notify_all();
  }
  EXPECT_TRUE(first.wait(1));
  EXPECT_TRUE(second.wait(1));
}

TEST(Dispatcher, RealTableRoutesByExactName) {
  auto app = std::make_shared<testing::FakeApp>();
  // Without a table argument the dispatcher uses the real one, where the name starts with a small
  // v.
  CommandCall call{"Vrko_get_setting", Json{{"key", "k"}}, app, [](CommandResult) {
                     ADD_FAILURE() << "an unknown name must not be answered by the dispatcher";
                   }};
  EXPECT_FALSE(dispatch_command(call));
}

// Fifty long waits at once (more than the machine has processors) leave the
// quick commands their workers: each is answered while all fifty still wait.
TEST_F(DispatcherTest, LongWaitsDoNotHoldBackShortCommands) {
  constexpr int kLong = 50;
  // Answers holds a mutex and cannot be moved, and its channel keeps its address. Separate
  // allocations leave that address valid while the vector grows.
  std::vector<std::unique_ptr<Answers>> long_answers;
  for (int i = 0; i < kLong; ++i) {
    long_answers.push_back(std::make_unique<Answers>());
    ASSERT_TRUE(dispatch("wait_long", Json::object(), *long_answers.back()));
  }
  {
    std::unique_lock lock(observed.mutex);
    ASSERT_TRUE(observed.changed.wait_for(lock, 20s, [] { return observed.inside == kLong; }))
        << observed.inside << " of " << kLong << " long commands started";
  }
  std::vector<std::unique_ptr<Answers>> short_answers;
  for (int i = 0; i < 20; ++i) {
    short_answers.push_back(std::make_unique<Answers>());
    ASSERT_TRUE(
        dispatch("echo_spawned", Json{{"value", std::to_string(i)}}, *short_answers.back()));
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(short_answers[i]->wait(1)) << "short command " << i << " waited";
    EXPECT_EQ(short_answers[i]->results[0], CommandResult("\"" + std::to_string(i) + "\""));
  }
  {
    std::lock_guard lock(observed.mutex);
    // All fifty must still be inside at this point; otherwise the short commands might have been
    // answered only because a long one had ended and freed its worker.
    EXPECT_EQ(observed.inside, kLong);
    observed.release = true;
    observed.changed.notify_all();
  }
  for (auto& answers : long_answers) EXPECT_TRUE(answers->wait(1));
}

}  // namespace
}  // namespace tabrelle
