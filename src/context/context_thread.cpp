/*
 * Runs a builder on a separate thread with a chosen stack size and waits for it, so callers see an
 * ordinary blocking call. A ThreadJob carries the builder in and the context or fault text out.
 */
#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "context/app_context.h"

namespace tabrelle::context {
namespace {

struct ThreadJob {
  const std::function<AppContext()>* builder;
  std::optional<AppContext> context;
  std::string fault;
};

void* run_job(void* raw) {
  auto* job = static_cast<ThreadJob*>(raw);
  pthread_setname_np(pthread_self(), "context-create");
  // An exception leaving a thread's start function would end the process, so each one becomes text
  // here.
  try {
    job->context = (*job->builder)();
  } catch (const std::exception& e) {
    job->fault = e.what();
    std::replace(job->fault.begin(), job->fault.end(), '\n', ' ');  // one line
  } catch (...) {
    job->fault = "unknown fault";
  }
  return nullptr;
}

}  // namespace

std::expected<AppContext, std::string> build_on_context_thread(
    const std::function<AppContext()>& builder) {
  // The job can live on this stack because the join comes before any return once the thread has
  // started.
  ThreadJob job{.builder = &builder, .context = std::nullopt, .fault = {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextThreadStackBytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return std::unexpected(
        fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)));
  pthread_join(thread, nullptr);
  if (!job.context)
    return std::unexpected(
        fmt::format("the generated context panicked during creation: {}", job.fault));
  return std::move(*job.context);
}

}  // namespace tabrelle::context
