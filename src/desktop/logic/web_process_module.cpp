/*
 * Brings a folder to the state where it holds a single file with the given bytes. The folder is
 * made and checked first, then the other entries go, and the file is written only if its present
 * contents differ. The first failure ends the work and comes back as text with the step, the path
 * and the system's message.
 */
#include "desktop/logic/web_process_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace tabrelle::desktop {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> failed(std::string_view what, const fs::path& path, int error) {
  return std::unexpected(fmt::format("{} {}: {}", what, path.string(),
                                     std::error_code(error, std::generic_category()).message()));
}

bool holds(const fs::path& file, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  // The status is that of the entry itself, so a symbolic link never counts as a match, even when
  // its target has the right bytes.
  if (!fs::is_regular_file(fs::symlink_status(file, ec)) || fs::file_size(file, ec) != bytes.size())
    return false;
  std::ifstream in(file, std::ios::binary);
  std::vector<char> kept(bytes.size());
  if (!in.read(kept.data(), static_cast<std::streamsize>(kept.size()))) return false;
  return std::memcmp(kept.data(), bytes.data(), bytes.size()) == 0;
}

std::expected<void, std::string> write_whole(const fs::path& target,
                                             std::span<const std::uint8_t> bytes) {
  std::random_device random;
  // The temporary file sits in the target's folder because a rename cannot cross file systems. One
  // left behind by a crash is removed by the next install as a foreign entry.
  const fs::path temp =
      target.parent_path() / fmt::format(".{}.{:08x}.part", target.filename().string(), random());
  // O_EXCL makes the call fail when the name already exists, even as a symbolic link.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return failed("cannot create", temp, errno);
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A write may take fewer bytes than asked for, so each round continues after those already
    // written.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The error is saved before close and unlink can change errno; a write of zero bytes sets
      // none, so EIO stands in.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temp.c_str());
      return failed("cannot write", temp, error);
    }
    written += static_cast<std::size_t>(n);
  }
  // The data is flushed to disk before the rename, so the final name does not come to stand for
  // contents still unwritten.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return failed("cannot write", temp, error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return failed("cannot replace", target, error);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> install_web_process_module(const fs::path& folder,
                                                            std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return failed("cannot create", folder, ec.value());
  // A symbolic link to a folder is refused here, before the mode change and the removals could act
  // on its target.
  if (!fs::is_directory(fs::symlink_status(folder, ec)))
    return std::unexpected(fmt::format("{} is not a folder", folder.string()));
  if (::chmod(folder.c_str(), 0700) != 0) return failed("cannot restrict", folder, errno);

  const fs::path module = folder / kWebProcessModuleName;
  // Paths are gathered first because removing entries during the listing could affect what the
  // iterator returns.
  std::vector<fs::path> others;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path() != module) others.push_back(entry.path());
  if (ec) return failed("cannot list", folder, ec.value());
  for (const auto& other : others) {
    fs::remove_all(other, ec);
    if (ec) return failed("cannot remove", other, ec.value());
  }
  if (holds(module, bytes)) return {};
  // A folder under the module's name would make the rename fail, so anything but a regular file is
  // removed first. A regular file stays until the rename replaces it.
  if (fs::exists(fs::symlink_status(module, ec)) &&
      !fs::is_regular_file(fs::symlink_status(module, ec))) {
    fs::remove_all(module, ec);
    if (ec) return failed("cannot remove", module, ec.value());
  }
  return write_whole(module, bytes);
}

}  // namespace tabrelle::desktop
