#pragma once
// A one-shot channel carrying one text. Dropping the sending end without
// sending closes the channel; the receiver then sees `Closed`. A value sent
// before the receiver waits is kept until it does.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tabrelle::agent {

namespace detail {
struct OneShotState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::string> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<detail::OneShotState> s) : state_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { close(); }

  // Delivers `text` and gives up the sending end. Returns false when the
  // receiving end is already gone (the text is dropped).
  bool send(std::string text) {
    auto state = std::move(state_);
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    state->sender_gone = true;
    if (state->receiver_gone) return false;
    state->value = std::move(text);
    state->ready.notify_all();
    return true;
  }

 private:
  void close() {
    auto state = std::move(state_);
    if (!state) return;
    std::lock_guard lock(state->mutex);
    state->sender_gone = true;
    state->ready.notify_all();
  }
  std::shared_ptr<detail::OneShotState> state_;
};

class OneShotReceiver {
 public:
  enum class Status { Received, Closed, TimedOut };
  struct Outcome {
    Status status;
    std::string value;
  };

  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState> s) : state_(std::move(s)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  ~OneShotReceiver() { close(); }

  // Waits up to `timeout` for the text. A value that is already there is
  // returned at once, even when the sender has gone since.
  Outcome wait_for(std::chrono::milliseconds timeout) {
    if (!state_) return {Status::Closed, {}};
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, timeout,
                           [&] { return state_->value.has_value() || state_->sender_gone; });
    if (state_->value) return {Status::Received, std::exchange(*state_->value, {})};
    if (state_->sender_gone) return {Status::Closed, {}};
    return {Status::TimedOut, {}};
  }

 private:
  void close() {
    auto state = std::move(state_);
    if (!state) return;
    std::lock_guard lock(state->mutex);
    state->receiver_gone = true;
  }
  std::shared_ptr<detail::OneShotState> state_;
};

inline std::pair<OneShotSender, OneShotReceiver> make_one_shot() {
  auto state = std::make_shared<detail::OneShotState>();
  return {OneShotSender(state), OneShotReceiver(state)};
}

}  // namespace tabrelle::agent
