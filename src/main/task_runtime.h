#pragma once
// Runs spawned work off the calling thread, in two lanes:
//  - Short: the page's quick commands, on a bounded pool of worker threads
//    sized to the machine (one per processor, at least four);
//  - LongWait: work that waits for minutes (an agent batch's turn loop, the
//    sign-in's wait for the browser, network requests), each on a thread of
//    its own from a second set that grows with demand, so waiting work never
//    occupies the short workers and short commands never queue behind it.
// Idle threads of either lane end after a minute. An exception never escapes
// a task.
#include <chrono>
#include <functional>
#include <string>

namespace tabrelle {

enum class TaskLane { Short, LongWait };

// Queues `task`. If no thread can be created for it at all, the task runs on
// the caller's thread instead, so work is never silently dropped.
void spawn_task(std::function<void()> task, std::string name = "task",
                TaskLane lane = TaskLane::Short);

// Number of tasks given to spawn_task that have not finished yet.
int running_task_count();

// Waits until no spawned task is running, or the timeout passes (tests).
bool wait_for_tasks(std::chrono::milliseconds timeout);

}  // namespace tabrelle
