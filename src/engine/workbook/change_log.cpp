// The change log beside each workbook: JSON Lines, one decided batch per line,
// only ever appended to.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>

#include "engine/web_fetcher/unicode_text.h"
#include "engine/workbook/workbook_paths.h"
#include "main/command_bodies.h"
#include "util/log.h"
#include "util/utf8.h"

namespace tabrelle::commands {
namespace {

constexpr std::string_view kLogTarget = "tabrelle::engine::workbook::commands";

// A last line without its line feed is what a crash during an append leaves
// behind. It counts as a record only when it is a whole JSON value, that is when
// the cut fell just before the line feed; a torn record is never shown or built on.
bool is_whole_record(std::string_view unterminated_line) {
  return Json::accept(unterminated_line);
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Offset where the last line begins (just after the last line feed).
std::expected<off_t, int> last_line_start(int fd, off_t size) {
  char block[8192];
  off_t end = size;
  while (end > 0) {
    const off_t begin = end > static_cast<off_t>(sizeof block) ? end - sizeof block : 0;
    const ssize_t n = ::pread(fd, block, static_cast<std::size_t>(end - begin), begin);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return std::unexpected(EIO);
    for (ssize_t i = n; i > 0; --i)
      if (block[i - 1] == '\n') return begin + i;
    end = begin;
  }
  return 0;
}

// Before appending, deals with a last line left without its line feed: a whole
// record gets its line feed, a torn one is cut off. Returns what must precede
// the new record.
std::expected<std::string, int> repair_unterminated_tail(int fd,
                                                         const std::filesystem::path& log_path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(errno);
  if (info.st_size == 0) return std::string();
  char last = 0;
  if (::pread(fd, &last, 1, info.st_size - 1) != 1) return std::unexpected(errno ? errno : EIO);
  if (last == '\n') return std::string();
  auto start = last_line_start(fd, info.st_size);
  if (!start) return std::unexpected(start.error());
  std::string tail(static_cast<std::size_t>(info.st_size - *start), '\0');
  if (::pread(fd, tail.data(), tail.size(), *start) != static_cast<ssize_t>(tail.size()))
    return std::unexpected(errno ? errno : EIO);
  if (is_whole_record(tail)) return std::string("\n");
  if (::ftruncate(fd, *start) != 0) return std::unexpected(errno);
  log::warn(kLogTarget, "change log {}: dropped an unfinished record of {} bytes at its end",
            log_path.string(), tail.size());
  return std::string();
}

// Appends the whole record with its line feed in one write. The lock keeps two
// appends of this process or another from seeing each other's unfinished write
// as a torn tail; readers take no lock and skip such a tail.
std::expected<void, std::string> append_line(const std::filesystem::path& log_path,
                                             std::string_view record) {
  const int fd = ::open(log_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return std::unexpected(fmt::format("open log failed: {}", workbook::os_error_text(errno)));
  const auto fail = [fd](int error) {
    ::close(fd);
    return std::unexpected(fmt::format("write log failed: {}", workbook::os_error_text(error)));
  };
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return fail(errno);
  auto prefix = repair_unterminated_tail(fd, log_path);
  if (!prefix) return fail(prefix.error());
  std::string line = std::move(*prefix);
  line.reserve(line.size() + record.size() + 1);
  line.append(record).push_back('\n');
  if (auto written = write_all(fd, line); !written) return fail(written.error());
  ::close(fd);
  return {};
}

std::expected<std::string, int> read_all(int fd) {
  std::string content;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return content;
    content.append(chunk, static_cast<std::size_t>(n));
  }
}

// Splits at line feeds, dropping a carriage return just before one; a last
// line without a line feed counts only as a whole record, whatever its bytes.
// Blank lines (White_Space only) are left out.
std::expected<std::vector<std::string>, std::string> non_blank_lines(std::string_view content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find('\n', start);
    std::string_view line =
        content.substr(start, end == std::string_view::npos ? end : end - start);
    if (end == std::string_view::npos && !is_whole_record(line)) break;
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!utf8::is_valid(line))
      return std::unexpected(std::string("read line failed: stream did not contain valid UTF-8"));
    if (!text::trim_white_space(line).empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

CommandResult append_change_batch(AppHandle&, const CommandArgs& args) {
  auto resolved = workbook::resolve_workbook_path(args.text("workbookPath"));
  if (!resolved) return std::unexpected(resolved.error());
  const auto log_path = workbook::change_log_path(*resolved);
  log::info(kLogTarget, "append_change_batch: {}", log_path.string());
  const auto& batch = args.text("batchJson");
  if (batch.find('\n') != std::string::npos)
    return std::unexpected(std::string("batch_json must be a single JSON line with no newlines"));
  if (auto appended = append_line(log_path, batch); !appended)
    return std::unexpected(appended.error());
  return ok_null();
}

CommandResult read_change_log(AppHandle&, const CommandArgs& args) {
  auto resolved = workbook::resolve_workbook_path(args.text("workbookPath"));
  if (!resolved) return std::unexpected(resolved.error());
  const auto log_path = workbook::change_log_path(*resolved);
  struct stat info {};
  if (::stat(log_path.c_str(), &info) != 0) return ok_json(Json::array());

  const int fd = ::open(log_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(fmt::format("open log failed: {}", workbook::os_error_text(errno)));
  auto content = read_all(fd);
  ::close(fd);
  if (!content)
    return std::unexpected(
        fmt::format("read line failed: {}", workbook::os_error_text(content.error())));
  auto lines = non_blank_lines(*content);
  if (!lines) return std::unexpected(lines.error());
  return ok_json(Json(*lines));
}

}  // namespace tabrelle::commands
