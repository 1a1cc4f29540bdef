/*
 * Overrides append what they are asked to do to lists or a counter, and the readers hand back
 * copies, all under one mutex, so code on other threads can call in while the test looks. The
 * fail_ methods store an error text that later calls return; an empty text means success. The
 * state pointer stands outside the mutex and has to be set before other threads use it.
 */
#pragma once
// A stand-in for the running application: records events, exit and restart
// requests and opened addresses; the state is whatever the test supplies.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "configuration/app_handle.h"

namespace tabrelle::testing {

class FakeApp : public AppHandle {
 public:
  // A null state will do as long as nothing calls state().
  explicit FakeApp(AppState* state = nullptr) : state_(state) {}

  void set_state(AppState* state) { state_ = state; }
  // Dereferenced without a check, so a state must have been supplied by now. The object is not
  // owned and has to outlive its use here.
  AppState& state() override { return *state_; }

  std::expected<void, std::string> emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mutex_);
    // A failing emit leaves no event behind, unlike the restart and open requests, which are
    // recorded even when they fail.
    if (!emit_error_.empty()) return std::unexpected(emit_error_);
    events_.emplace_back(std::string(event), std::move(payload));
    return {};
  }
  void request_exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }
  std::expected<void, std::string> request_restart() override {
    std::lock_guard lock(mutex_);
    // Counted before the error is looked at, so restarts() includes failed attempts.
    ++restarts_;
    if (!restart_error_.empty()) return std::unexpected(restart_error_);
    return {};
  }
  std::expected<void, std::string> open_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_urls_.push_back(url);
    if (!open_error_.empty()) return std::unexpected(open_error_);
    return {};
  }

  // Keeps each offered file; the address names its place in offered_files().
  std::expected<std::string, std::string> offer_file_to_page(
      std::vector<std::uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    offered_files_.push_back(std::move(bytes));
    // Computed after the push: the first file makes the size 1 and gets the address ending in /0.
    return "tabrelle://localhost/handoff/" + std::to_string(offered_files_.size() - 1);
  }
  std::vector<std::vector<std::uint8_t>> offered_files() const {
    std::lock_guard lock(mutex_);
    return offered_files_;
  }

  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<int> exit_codes() const {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }
  int restarts() const {
    std::lock_guard lock(mutex_);
    return restarts_;
  }
  std::vector<std::string> opened_urls() const {
    std::lock_guard lock(mutex_);
    return opened_urls_;
  }
  // The error stays in force for later emits until another text replaces it; an empty one lets
  // them succeed again.
  void fail_emits(std::string error) {
    std::lock_guard lock(mutex_);
    emit_error_ = std::move(error);
  }
  void fail_restarts(std::string error) {
    std::lock_guard lock(mutex_);
    restart_error_ = std::move(error);
  }
  void fail_open_url(std::string error) {
    std::lock_guard lock(mutex_);
    open_error_ = std::move(error);
  }

 private:
  AppState* state_;
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<int> exit_codes_;
  int restarts_ = 0;
  std::vector<std::string> opened_urls_;
  std::vector<std::vector<std::uint8_t>> offered_files_;
  std::string emit_error_;
  std::string open_error_;
  std::string restart_error_;
};

}  // namespace tabrelle::testing
