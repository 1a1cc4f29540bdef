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

std::expected<void, std::string> replace_executable(const std::filesystem::path& executable,
                                                    std::string_view bytes) {
  const std::filesystem::path folder = executable.parent_path();
  struct stat current {};
  if (::stat(executable.c_str(), &current) != 0)
    return std::unexpected(fmt::format("cannot read the installed program {}: {}",
                                       executable.string(), errno_text(errno)));

  std::string temp = (folder / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EPERM || error == EROFS)
      return std::unexpected(fmt::format(
          "cannot write to the program's folder {} ({}); install the update as a user who may "
          "change that folder",
          folder.string(), errno_text(error)));
    return std::unexpected(
        fmt::format("cannot create a file in {}: {}", folder.string(), errno_text(error)));
  }
  const auto fail = [&](std::string what) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(what));
  };
  if (auto written = write_all(fd, bytes); !written)
    return fail(fmt::format("cannot write the update: {}", written.error()));
  if (::fchmod(fd, current.st_mode & 07777) != 0)
    return fail(fmt::format("cannot set the update's mode: {}", errno_text(errno)));
  if (::fsync(fd) != 0) return fail(fmt::format("cannot sync the update: {}", errno_text(errno)));
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(fmt::format("cannot write the update: {}", errno_text(error)));
  }
  if (::rename(temp.c_str(), executable.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(
        fmt::format("cannot replace {}: {}", executable.string(), errno_text(error)));
  }
  // The rename itself becomes durable with the folder's entry.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace tabrelle::updater
