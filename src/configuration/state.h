#pragma once
// The application's managed state: the one SQLite connection, behind one lock.
// Every stored operation runs through with_connection, which holds the lock for
// exactly that operation.
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "configuration/app_handle.h"
#include "configuration/sqlite.h"

namespace tabrelle {

class AppState {
 public:
  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Stores the connection set-up opened; a connection already held is closed.
  void store_connection(sqlite::Connection connection) {
    std::lock_guard lock(mutex_);
    db_.reset();
    db_.emplace(std::move(connection));
  }

  bool has_connection() {
    std::lock_guard lock(mutex_);
    return db_.has_value();
  }

  // Runs `operation(connection)` under the lock and returns its result
  // unchanged. Reaching it before set-up stored the connection is a
  // programming error: it throws, which ends the calling task.
  template <typename Operation>
  auto with_connection(Operation&& operation)
      -> decltype(operation(std::declval<sqlite::Connection&>())) {
    std::lock_guard lock(mutex_);
    if (!db_) throw std::logic_error("the database connection is not open");
    return std::forward<Operation>(operation)(*db_);
  }

 private:
  std::mutex mutex_;
  std::optional<sqlite::Connection> db_;
};

template <typename Operation>
auto with_connection(AppHandle& app, Operation&& operation) {
  return app.state().with_connection(std::forward<Operation>(operation));
}

}  // namespace tabrelle
