// The page's whole-file read and write. Written bytes cross the bridge as
// base64; a workbook to open is handed to the page as a one-time address its
// reader fetches as binary (small files, such as a draft's snapshot, are read
// as base64).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <vector>

#include "engine/workbook/file_replace.h"
#include "engine/workbook/workbook_paths.h"
#include "main/command_bodies.h"
#include "util/base64.h"
#include "util/log.h"

namespace tabrelle::commands {
namespace {

constexpr std::string_view kLogTarget = "tabrelle::engine::workbook::commands";

// Reads until `read` returns 0 instead of trusting a size taken beforehand, so a file whose length
// changes meanwhile still ends where the reads end. Failures come back as errno values, and bytes
// gathered before a failed read are discarded.
std::expected<std::vector<std::uint8_t>, int> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  // The size is just a reservation hint. When `fstat` fails or the path is not a regular file,
  // reading goes on and the vector grows as needed.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before `close`, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

// The whole file the page names, for the command `command` (logged).
std::expected<std::vector<std::uint8_t>, std::string> read_page_file(std::string_view command,
                                                                     const CommandArgs& args) {
  auto path = workbook::resolve_workbook_path(args.text("path"));
  if (!path) return std::unexpected(path.error());
  log::info(kLogTarget, "{}: {}", command, path->string());
  auto bytes = read_whole_file(*path);
  if (!bytes)
    return std::unexpected(fmt::format("read failed: {}", workbook::os_error_text(bytes.error())));
  // `*bytes` is not a plain local variable, so without the move the return would copy the whole
  // file.
  return std::move(*bytes);
}

}  // namespace

// Base64 turns every 3 bytes into 4 characters, so a 3 MB file becomes a string of about 4 MB,
// held in memory beside the raw bytes.
CommandResult read_workbook_file(AppHandle&, const CommandArgs& args) {
  auto bytes = read_page_file("read_workbook_file", args);
  if (!bytes) return std::unexpected(bytes.error());
  return ok_json(Json(base64::encode(std::span<const std::uint8_t>(*bytes))));
}

CommandResult offer_workbook_file(AppHandle& app, const CommandArgs& args) {
  auto bytes = read_page_file("offer_workbook_file", args);
  if (!bytes) return std::unexpected(bytes.error());
  // Taken before the vector is moved away below; afterwards its size could no longer be relied on.
  const auto size = bytes->size();
  auto url = app.offer_file_to_page(std::move(*bytes));
  if (!url) return std::unexpected(url.error());
  return ok_json(Json{{"url", *url}, {"size", size}});
}

CommandResult write_workbook_file(AppHandle&, const CommandArgs& args) {
  auto path = workbook::resolve_workbook_path(args.text("path"));
  if (!path) return std::unexpected(path.error());
  const auto& text = args.text("bytesB64");
  log::info(kLogTarget, "write_workbook_file: {} ({} b64 chars)", path->string(), text.size());
  // Decoding finishes before the target is touched, so malformed base64 is reported while the
  // existing file stays as it was.
  auto bytes = base64::decode(text);
  if (!bytes) return std::unexpected(fmt::format("base64 decode failed: {}", bytes.error()));
  if (auto written = workbook::replace_file(*path, *bytes); !written)
    return std::unexpected(written.error());
  return ok_null();
}

}  // namespace tabrelle::commands
