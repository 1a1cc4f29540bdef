#include "main/task_runtime.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "util/log.h"

namespace tabrelle {
namespace {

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

}  // namespace

void spawn_task(std::function<void()> task, std::string name) {
  {
    auto& c = counter();
    std::lock_guard lock(c.mutex);
    ++c.running;
  }
  // Shared so the task survives a failed thread start and can run inline.
  auto shared = std::make_shared<std::function<void()>>(std::move(task));
  try {
    std::thread([shared, name] {
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      run_guarded(*shared, name);
      finish_one();
    }).detach();
  } catch (const std::system_error& e) {
    log::warn("tabrelle", "could not start a thread for {}: {}; running it inline", name, e.what());
    run_guarded(*shared, name);
    finish_one();
  }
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
