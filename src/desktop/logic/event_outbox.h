#pragma once
// The queue of events on their way to the page. At most one event script runs
// in the page at a time: events that arrive while one runs wait and go
// together in the next, so a page that is busy (drawing, or working through
// the last events) takes a burst in one task instead of one task, and often
// one redraw, per event. Safe from any thread.
#include <cstdint>
#include <mutex>
#include <vector>

#include "desktop/logic/event_script.h"

namespace tabrelle::desktop {

class EventOutbox {
 public:
  // Queues an event; true when the caller has to arrange a send (none is
  // arranged and no script is running).
  bool add(PageEvent event);

  // Everything queued, to go to the page as one script, unless a script is
  // still running (then nothing: its end sends what waits). A non-empty
  // answer counts as a running script until `script_ended`.
  std::vector<PageEvent> take();

  // The running script has ended, delivered or not; true when events wait
  // for the next `take`.
  bool script_ended();

  // Events handed out by `take` so far.
  std::uint64_t delivered() const;

 private:
  mutable std::mutex mutex_;
  std::vector<PageEvent> queued_;
  bool send_arranged_ = false;
  bool script_running_ = false;
  std::uint64_t delivered_ = 0;
};

}  // namespace tabrelle::desktop
