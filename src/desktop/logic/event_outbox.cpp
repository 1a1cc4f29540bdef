/*
 * Moves events from queue to page through two flags under one mutex: add says when to arrange a
 * send, take marks its batch as running, and script_ended must follow each non-empty take or
 * nothing more goes out.
 */
#include "desktop/logic/event_outbox.h"

#include <utility>

namespace tabrelle::desktop {

bool EventOutbox::add(PageEvent event) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(event));
  if (send_arranged_ || script_running_) return false;
  send_arranged_ = true;
  return true;
}

std::vector<PageEvent> EventOutbox::take() {
  std::lock_guard lock(mutex_);
  // Cleared even when nothing is handed out, so that a later add can ask for a send again.
  send_arranged_ = false;
  if (script_running_ || queued_.empty()) return {};
  std::vector<PageEvent> batch;
  batch.swap(queued_);
  delivered_ += batch.size();
  script_running_ = true;
  return batch;
}

bool EventOutbox::script_ended() {
  std::lock_guard lock(mutex_);
  script_running_ = false;
  return !queued_.empty();
}

std::uint64_t EventOutbox::delivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

}  // namespace tabrelle::desktop
