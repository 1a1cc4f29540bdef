/*
 * Replaces a file's content by filling a temporary sibling and renaming it over the target. The
 * steps run in a fixed order: parent folder, per-path lock, write, flush, rename, folder sync.
 * Writers share a process-wide registry of locks, so a second writer of one path waits until the
 * first returns. The low-level helpers report errno values, which are turned into texts naming the
 * failed step.
 */
#include "engine/workbook/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "engine/workbook/workbook_paths.h"

namespace tabrelle::workbook {
namespace {

// One mutex per target path while someone writes it; entries go away with
// their last user.
std::shared_ptr<std::mutex> lock_for(const std::string& path) {
  // Guards the map alone. The path's mutex is returned unlocked, so waiting for a slow write of
  // one path does not hold up writers of others.
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<std::mutex>> registry;
  std::lock_guard guard(registry_mutex);
  for (auto it = registry.begin(); it != registry.end();)
    it = it->second.expired() ? registry.erase(it) : std::next(it);
  // A new path gets an empty weak pointer here, and the last user of an old one may let go just
  // after the sweep. In both cases `lock()` gives null and a fresh mutex is stored.
  auto& slot = registry[path];
  auto existing = slot.lock();
  if (existing) return existing;
  auto created = std::make_shared<std::mutex>();
  slot = created;
  return created;
}

std::unexpected<std::string> step_failed(std::string_view step, int error) {
  return std::unexpected(fmt::format("{} failed: {}", step, os_error_text(error)));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Resetting to -1 makes a second call do nothing. Otherwise the destructor, running after an
  // explicit close, could close a descriptor number that had since been reused.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// `write` may take fewer bytes than offered: if it accepts 4 of 10, the next call offers the
// remaining 6 from offset 4. A result of 0 becomes EIO so the loop cannot spin.
std::expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return std::unexpected(EIO);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, int> sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  FileDescriptor guard(fd);
  if (::fsync(fd) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::span<const std::uint8_t> bytes) {
  const auto parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return step_failed("create parent dir", ec.value());
  }

  // Keyed by normalised text, so "a/./b" and "a/b" share one mutex. `lock` is declared before the
  // guard so that the mutex outlives its unlocking.
  const auto lock = lock_for(target.lexically_normal().string());
  std::lock_guard serialised(*lock);

  // The name is the same for every write of this target, which is why the lock must already be
  // held. Being in the target's folder lets the rename replace it in one step.
  const std::string temp = target.string() + ".tmp";
  FileDescriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return step_failed("create tmp", errno);
  // A failed step after this point removes the temporary file: nothing but the
  // untouched old file stays behind.
  auto failed_with_temp = [&](std::string_view step, int error) {
    file.close();
    ::unlink(temp.c_str());
    return step_failed(step, error);
  };
  if (auto written = write_all(file.get(), bytes); !written)
    return failed_with_temp("write tmp", written.error());
  // Must precede the rename: otherwise a crash could leave the target's name on data that never
  // reached the disk.
  if (::fsync(file.get()) != 0) return failed_with_temp("sync tmp", errno);
  file.close();

  if (::rename(temp.c_str(), target.c_str()) != 0) return failed_with_temp("rename", errno);
  // By now the temporary name is gone and the target holds the new bytes, so an error here reports
  // doubtful durability, not an unchanged file. A bare file name has an empty parent, hence ".".
  if (auto synced = sync_folder(parent.empty() ? std::filesystem::path(".") : parent); !synced)
    return step_failed("sync dir", synced.error());
  return {};
}

}  // namespace tabrelle::workbook
