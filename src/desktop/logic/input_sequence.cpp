/*
 * Gates each event on the count of unreported events of the other kind: sending raises a count,
 * seen lowers it, and take_ready must be called afterwards to release what waits.
 */
#include "desktop/logic/input_sequence.h"

namespace tabrelle::desktop {

bool InputSequence::arrive(InputKind kind, bool reported, void* event) {
  if (held_.empty() && unseen_other_than(kind) == 0) {
    sent(kind, reported);
    return true;
  }
  held_.push_back({kind, reported, event});
  return false;
}

void InputSequence::seen(InputKind kind) {
  std::size_t& unseen = unseen_of(kind);
  // A report that comes after give_up finds zero and must not wrap the unsigned count.
  if (unseen > 0) --unseen;
}

std::vector<void*> InputSequence::take_ready() {
  std::vector<void*> ready;
  // Releasing a reported key raises its count, so a button held behind it stays.
  while (!held_.empty() && unseen_other_than(held_.front().kind) == 0) {
    const Held next = held_.front();
    held_.pop_front();
    sent(next.kind, next.reported);
    ready.push_back(next.event);
  }
  return ready;
}

std::vector<void*> InputSequence::give_up() {
  unseen_buttons_ = unseen_keys_ = 0;
  std::vector<void*> all;
  for (const Held& held : held_) all.push_back(held.event);
  held_.clear();
  return all;
}

}  // namespace tabrelle::desktop
