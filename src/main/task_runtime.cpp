#include "main/task_runtime.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "util/log.h"

namespace tabrelle {
namespace {

using namespace std::chrono_literals;

// Threads with nothing to do end after this long.
constexpr auto kIdleLinger = 60s;
// Waiting work holds a thread each; past this many, it queues.
constexpr std::size_t kMaxLongWaitThreads = 512;

struct Counter {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
};

Counter& counter() {
  static Counter* c = new Counter;  // outlives detached threads at exit
  return *c;
}

void run_guarded(const std::function<void()>& task, const std::string& name) {
  try {
    task();
  } catch (const std::exception& e) {
    log::error("tabrelle", "task {} ended with an exception: {}", name, e.what());
  } catch (...) {
    log::error("tabrelle", "task {} ended with an unknown exception", name);
  }
}

void finish_one() {
  auto& c = counter();
  std::lock_guard lock(c.mutex);
  if (--c.running == 0) c.idle.notify_all();
}

struct Task {
  std::function<void()> work;
  std::string name;
};

void run_task(const Task& task) {
  pthread_setname_np(pthread_self(), task.name.substr(0, 15).c_str());
  run_guarded(task.work, task.name);
  finish_one();
}

// A set of worker threads taking tasks from one queue, growing up to
// `max_threads` while there are more queued tasks than idle workers.
class Lane {
 public:
  explicit Lane(std::size_t max_threads) : max_threads_(max_threads) {}

  void post(Task task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (queue_.size() > idle_ && threads_ < max_threads_) {
      try {
        std::thread([this] { work(); }).detach();
        ++threads_;
      } catch (const std::system_error& e) {
        if (threads_ == 0) {
          // No worker at all: run it here rather than leave it queued forever.
          Task inline_task = std::move(queue_.back());
          queue_.pop_back();
          lock.unlock();
          log::warn("tabrelle", "could not start a thread for {}: {}; running it inline",
                    inline_task.name, e.what());
          run_task(inline_task);
          return;
        }
      }
    }
    ready_.notify_one();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool got = ready_.wait_for(lock, kIdleLinger, [&] { return !queue_.empty(); });
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run_task(task);
      lock.lock();
    }
  }

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

Lane& lane_for(TaskLane lane) {
  // Both outlive detached workers at exit.
  static Lane* short_lane = new Lane(std::max<std::size_t>(4, std::thread::hardware_concurrency()));
  static Lane* long_lane = new Lane(kMaxLongWaitThreads);
  return lane == TaskLane::LongWait ? *long_lane : *short_lane;
}

}  // namespace

void spawn_task(std::function<void()> task, std::string name, TaskLane lane) {
  {
    auto& c = counter();
    std::lock_guard lock(c.mutex);
    ++c.running;
  }
  lane_for(lane).post(Task{std::move(task), std::move(name)});
}

int running_task_count() {
  auto& c = counter();
  std::lock_guard lock(c.mutex);
  return c.running;
}

bool wait_for_tasks(std::chrono::milliseconds timeout) {
  auto& c = counter();
  std::unique_lock lock(c.mutex);
  return c.idle.wait_for(lock, timeout, [&] { return c.running == 0; });
}

}  // namespace tabrelle
