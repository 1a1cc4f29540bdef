#pragma once
// The order in which a person's clicks and keys reach the page. The engine
// hands mouse events to the page one at a time and key events one at a time,
// but on two queues that do not wait for each other: on a busy page a key
// typed right after a click can reach the page before the click (and land in
// the cell selected before), and a click right after typing can overtake the
// last keys. An event therefore goes to the engine only once the page has
// seen every event of the other kind sent before it; until then it waits
// here, with everything that came after it, in arrival order.
#include <cstddef>
#include <deque>
#include <vector>

namespace tabrelle::desktop {

enum class InputKind { Button, Key };

class InputSequence {
 public:
  // An event the window system delivered. `reported` says whether the page
  // reports seeing it (a press or release does; a double-click's extra press
  // does not). True: it goes to the engine now. False: it waits, and
  // `take_ready` or `give_up` hands `event` back later.
  bool arrive(InputKind kind, bool reported, void* event);

  // The page has seen one event of `kind`.
  void seen(InputKind kind);

  // Events that may go now, in order; each counts as sent.
  std::vector<void*> take_ready();

  // The page has not reported for too long (a press on a scroll bar, a page
  // being replaced): forget what it has not reported and let everything go.
  std::vector<void*> give_up();

  // Sent events the page has not reported yet, of both kinds.
  std::size_t unseen() const { return unseen_buttons_ + unseen_keys_; }
  bool holding() const { return !held_.empty(); }

 private:
  struct Held {
    InputKind kind;
    bool reported;
    void* event;
  };
  std::size_t& unseen_of(InputKind kind) {
    return kind == InputKind::Button ? unseen_buttons_ : unseen_keys_;
  }
  std::size_t unseen_other_than(InputKind kind) const {
    return kind == InputKind::Button ? unseen_keys_ : unseen_buttons_;
  }
  void sent(InputKind kind, bool reported) {
    if (reported) ++unseen_of(kind);
  }

  std::size_t unseen_buttons_ = 0;
  std::size_t unseen_keys_ = 0;
  std::deque<Held> held_;
};

}  // namespace tabrelle::desktop
