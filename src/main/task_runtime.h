#pragma once
// Runs spawned work off the calling thread. Every task gets a thread of its
// own, so a long task (an agent batch, a sign-in waiting minutes) can never
// starve the others. An exception never escapes a task.
#include <chrono>
#include <functional>
#include <string>

namespace tabrelle {

// Starts `task` on a new detached thread. If the thread cannot be created the
// task runs on the caller's thread instead, so work is never silently dropped.
void spawn_task(std::function<void()> task, std::string name = "task");

// Number of tasks started by spawn_task that have not finished yet.
int running_task_count();

// Waits until no spawned task is running, or the timeout passes (tests).
bool wait_for_tasks(std::chrono::milliseconds timeout);

}  // namespace tabrelle
