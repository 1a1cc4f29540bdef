/*
 * Records the running copy's process id in a file so that a later start can detect it.
 * acquire_instance_lock refuses when the file names another live process, and otherwise writes its
 * own id and returns the path. It does not store that path itself: release_instance_lock removes
 * only what LOCK_PATH holds, so the path has to be stored there first. running_instance makes the
 * same check without changing the file.
 */
#include "main/instance_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include "platform/folders.h"
#include "platform/process.h"
#include "util/app_constants.h"

namespace tabrelle {

LockPathCell LOCK_PATH;

void LockPathCell::store(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

// Returns a copy, so the caller can use the path without holding the mutex.
std::optional<std::filesystem::path> LockPathCell::get() const {
  std::lock_guard lock(mutex_);
  return path_;
}

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Gives nullopt when the file cannot be opened or read, which includes a folder; an empty file
// gives an empty string.
std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  // Plain POSIX reads: a stream reading a folder throws instead of failing.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so trying again loses nothing.
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

std::expected<void, std::string> write_pid(const std::filesystem::path& file, std::uint32_t pid) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(std::string(std::strerror(errno)));
  out << pid;
  // Flushing here brings out errors such as a full disk while they can still be returned; the
  // destructor would swallow them.
  out.flush();
  if (!out) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

}  // namespace

std::optional<std::uint32_t> parse_lock_pid(std::string_view content) {
  while (!content.empty() && is_blank(content.front())) content.remove_prefix(1);
  while (!content.empty() && is_blank(content.back())) content.remove_suffix(1);
  // One plus sign is accepted: "+42" gives 42, while "+" alone and "-1" give nullopt.
  if (!content.empty() && content.front() == '+') content.remove_prefix(1);
  if (content.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : content) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
    // "4294967295" passes and "4294967296" does not.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

namespace {

std::expected<std::filesystem::path, std::string> lock_file_path() {
  auto base = platform::local_data_dir();
  if (!base) return std::unexpected(std::string("Could not determine local data directory"));
  return *base / std::string(context::kProductName) / "app.lock";
}

// The process named by the lock file while it lives. Our own id in the file
// means it was left by an earlier process whose id the system has given to
// us: stale.
std::optional<std::uint32_t> live_owner_of(const std::filesystem::path& file) {
  // An unreadable file or one without a valid id counts as having no owner, so it does not block a
  // start.
  auto content = read_whole_file(file);
  if (!content) return std::nullopt;
  auto pid = parse_lock_pid(*content);
  if (!pid || *pid == platform::current_process_id() || !platform::process_exists(*pid))
    return std::nullopt;
  return pid;
}

}  // namespace

std::expected<std::filesystem::path, std::string> acquire_instance_lock() {
  auto file = lock_file_path();
  if (!file) return file;

  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("create lock dir: {}", ec.message()));

  // If the check itself fails, exists() returns false and the code goes straight to the write,
  // which reports any real problem. Content that is no process id is left for the write to
  // truncate.
  if (std::filesystem::exists(*file, ec)) {
    if (auto owner = live_owner_of(*file)) {
      return std::unexpected(
          fmt::format("Tabrelle is already running (PID {}). Close it first.", *owner));
    }
    // A file naming a process id: stale; failure ignored, the write replaces it.
    if (auto content = read_whole_file(*file); content && parse_lock_pid(*content))
      std::filesystem::remove(*file, ec);
  }

  if (auto written = write_pid(*file, platform::current_process_id()); !written)
    return std::unexpected(fmt::format("write lock file: {}", written.error()));
  return file;
}

// Gives nullopt as well when the data directory is unknown or the file names this very process.
std::optional<std::uint32_t> running_instance() {
  auto file = lock_file_path();
  if (!file) return std::nullopt;
  return live_owner_of(*file);
}

// Reads path_ directly because get() would lock the same mutex again. Without a stored path
// nothing is removed, so a copy that was refused the lock leaves the owner's file alone as long as
// it stored none.
void release_instance_lock() {
  std::lock_guard lock(LOCK_PATH.mutex_);
  if (!LOCK_PATH.path_) return;
  std::error_code ignored;
  std::filesystem::remove(*LOCK_PATH.path_, ignored);
}

}  // namespace tabrelle
