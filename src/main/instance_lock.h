#pragma once
// Single-instance lock: a file "app.lock" in <local data>/Tabrelle naming the
// process that owns it. A live owner refuses a second start; a stale file (its
// process gone, or holding our own id after a pid was reused) is replaced.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tabrelle {

// Process-wide path of the lock file, stored once the lock is taken and never
// emptied again, so a repeated release simply finds no file.
class LockPathCell {
 public:
  void store(std::filesystem::path path);
  std::optional<std::filesystem::path> get() const;

 private:
  friend void release_instance_lock();
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> path_;
};

extern LockPathCell LOCK_PATH;

// Takes the lock and returns the lock file's path, or the error text start-up
// prints before it exits with code 1.
std::expected<std::filesystem::path, std::string> acquire_instance_lock();

// The process id of the live instance that holds the lock, if one does.
std::optional<std::uint32_t> running_instance();

// Removes the lock file named by LOCK_PATH; every failure is ignored. Safe to
// call several times.
void release_instance_lock();

// Reads lock-file content as a process id: surrounding white space, an
// optional "+", then decimal digits up to 4294967295. Anything else is none.
std::optional<std::uint32_t> parse_lock_pid(std::string_view content);

}  // namespace tabrelle
