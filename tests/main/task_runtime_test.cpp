/*
 * Checks that background tasks which throw do no harm to others and that long waits leave room for
 * short tasks. Both tests wait for all tasks before returning, because the lambdas refer to local
 * variables.
 */
#include "main/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "util/log.h"

namespace tabrelle {
namespace {

using namespace std::chrono_literals;

TEST(TaskRuntime, ThrowingTasksAreContainedAndCounted) {
  log::set_stdout_enabled(false);
  std::atomic<int> ran{0};
  spawn_task([] { throw std::runtime_error("task failure"); }, "thrower");
  // An int is not a std::exception, so a handler for that type alone would miss it.
  spawn_task([] { throw 42; }, "odd-thrower");
  spawn_task([&] { ++ran; }, "a-task-with-a-name-longer-than-fifteen");
  EXPECT_TRUE(wait_for_tasks(5s));
  EXPECT_EQ(running_task_count(), 0);
  EXPECT_EQ(ran.load(), 1);
  log::set_stdout_enabled(true);
}

TEST(TaskRuntime, LongTasksDoNotHoldBackOthers) {
  std::atomic<bool> release{false};
  std::atomic<int> short_done{0};
  for (int i = 0; i < 4; ++i)
    spawn_task(
        [&] {
          while (!release) std::this_thread::sleep_for(1ms);
        },
        "waiting", TaskLane::LongWait);
  for (int i = 0; i < 16; ++i) spawn_task([&] { ++short_done; });
  for (int waited = 0; short_done < 16 && waited < 5000; ++waited) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(short_done.load(), 16);
  // `release` is still false here, so the four waiting tasks must still be counted as running.
  EXPECT_GE(running_task_count(), 4);
  release = true;
  EXPECT_TRUE(wait_for_tasks(5s));
}

}  // namespace
}  // namespace tabrelle
