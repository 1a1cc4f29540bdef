/*
 * Replaces an installed program through a temporary file in the same folder. The calls run in
 * order: create() opens the file and records the program's mode, write() appends bytes as often as
 * needed, and install() renames the result into place. The shared State tracks the open descriptor
 * and whether the temporary file still needs removing. A failed write or install discards the file
 * at once, and the destructor does so for one that was never installed.
 */
#include "updater/package_install.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tabrelle::updater {
namespace {

std::string errno_text(int error) {
  return std::strerror(error);
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write() may take fewer bytes than asked, so the loop moves on by the count it returned. An
    // interrupted call wrote nothing and is simply repeated.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

struct PendingExecutable::State {
  std::filesystem::path executable;
  std::string temp;
  mode_t mode = 0;
  int fd = -1;
  bool done = false;  // installed, or removed after a failure

  // Closes and removes the temporary file; `what` is the error to report.
  std::unexpected<std::string> discard(std::string what) {
    // Updating fd and done here means a second call closes and unlinks nothing.
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!done) ::unlink(temp.c_str());
    done = true;
    return std::unexpected(std::move(what));
  }
};

PendingExecutable::PendingExecutable(std::unique_ptr<State> state) : state_(std::move(state)) {}
PendingExecutable::PendingExecutable(PendingExecutable&&) noexcept = default;
PendingExecutable& PendingExecutable::operator=(PendingExecutable&&) noexcept = default;

PendingExecutable::~PendingExecutable() {
  // A moved-from object has a null state and owns no file, so it is skipped.
  if (state_ && !state_->done) (void)state_->discard({});
}

std::expected<PendingExecutable, std::string> PendingExecutable::create(
    const std::filesystem::path& executable) {
  const std::filesystem::path folder = executable.parent_path();
  struct stat current {};
  // The program must already exist, because its mode is copied to the replacement.
  if (::stat(executable.c_str(), &current) != 0)
    return std::unexpected(fmt::format("cannot read the installed program {}: {}",
                                       executable.string(), errno_text(errno)));
  auto state = std::make_unique<State>();
  state->executable = executable;
  // Keeps the permission, set-id and sticky bits and drops the file type bits.
  state->mode = current.st_mode & 07777;
  // For /opt/app/tool this gives /opt/app/.tool.update-XXXXXX; mkostemp overwrites the six X in
  // place, so temp then holds the real name.
  state->temp = (folder / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  state->fd = ::mkostemp(state->temp.data(), O_CLOEXEC);
  if (state->fd < 0) {
    // Saved at once, since the calls made while building the message may change errno.
    const int error = errno;
    state->done = true;  // nothing was created
    if (error == EACCES || error == EPERM || error == EROFS)
      return std::unexpected(fmt::format(
          "cannot write to the program's folder {} ({}); install the update as a user who may "
          "change that folder",
          folder.string(), errno_text(error)));
    return std::unexpected(
        fmt::format("cannot create a file in {}: {}", folder.string(), errno_text(error)));
  }
  return PendingExecutable(std::move(state));
}

std::expected<void, std::string> PendingExecutable::write(std::string_view bytes) {
  if (state_->done) return std::unexpected(std::string("the update file is gone"));
  if (auto written = write_all(state_->fd, bytes); !written)
    return state_->discard(fmt::format("cannot write the update: {}", written.error()));
  return {};
}

std::expected<void, std::string> PendingExecutable::install() {
  State& s = *state_;
  if (s.done) return std::unexpected(std::string("the update file is gone"));
  // mkostemp creates the file readable and writable by its owner alone, so without this the
  // program would lose its execute bits.
  if (::fchmod(s.fd, s.mode) != 0)
    return s.discard(fmt::format("cannot set the update's mode: {}", errno_text(errno)));
  // Must come before the rename; otherwise a crash could leave the program's name pointing at data
  // that never reached the disk.
  if (::fsync(s.fd) != 0)
    return s.discard(fmt::format("cannot sync the update: {}", errno_text(errno)));
  const int fd = s.fd;
  // Cleared before close() is called, so that discard() does not close the same number again if
  // close() reports an error.
  s.fd = -1;
  if (::close(fd) != 0)
    return s.discard(fmt::format("cannot write the update: {}", errno_text(errno)));
  // Within one file system the name switches in one step, so it refers to either the old or the
  // new program. A process already running keeps the old file.
  if (::rename(s.temp.c_str(), s.executable.c_str()) != 0)
    return s.discard(
        fmt::format("cannot replace {}: {}", s.executable.string(), errno_text(errno)));
  // The temporary name is gone now, and this keeps the destructor from trying to remove it.
  s.done = true;
  // The rename itself becomes durable with the folder's entry.
  const std::filesystem::path folder = s.executable.parent_path();
  // Failures here are ignored, because the new program is already in place and could not be
  // reported as not installed.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::expected<void, std::string> replace_executable(const std::filesystem::path& executable,
                                                    std::string_view bytes) {
  auto pending = PendingExecutable::create(executable);
  if (!pending) return std::unexpected(pending.error());
  if (auto written = pending->write(bytes); !written) return written;
  return pending->install();
}

}  // namespace tabrelle::updater
