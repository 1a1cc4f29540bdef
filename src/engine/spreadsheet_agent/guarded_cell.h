#pragma once
// A value behind its own mutex with a poisoned flag. An update that throws
// while holding the lock poisons the cell; later operations find the flag,
// release the lock and skip their work instead of touching a value that may be
// half-changed.
#include <mutex>
#include <utility>

namespace tabrelle::agent {

template <typename T>
class GuardedCell {
 public:
  GuardedCell() = default;
  explicit GuardedCell(T initial) : value_(std::move(initial)) {}

  // Runs `f(value)` under the lock. Returns false without running it when the
  // cell is poisoned. An exception from `f` poisons the cell and propagates.
  template <typename F>
  bool update(F&& f) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    try {
      std::forward<F>(f)(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }

  // A copy of the value, or a default-made one when poisoned.
  T copy() const {
    std::lock_guard lock(mutex_);
    if (poisoned_) return T{};
    return value_;
  }

  // Moves the value out, leaving a default-made one; default when poisoned.
  T take() {
    std::lock_guard lock(mutex_);
    if (poisoned_) return T{};
    return std::exchange(value_, T{});
  }

  // Marks the cell poisoned (used by tests to reach the poisoned paths).
  void poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace tabrelle::agent
