// The change log beside each workbook: JSON Lines, one decided batch per line,
// only ever appended to.
#include <fcntl.h>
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

// Appends the whole record with its line feed in one write, so that a
// concurrent append can neither glue two records nor split one.
std::expected<void, std::string> append_line(const std::filesystem::path& log_path,
                                             std::string_view record) {
  const int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return std::unexpected(fmt::format("open log failed: {}", workbook::os_error_text(errno)));
  std::string line;
  line.reserve(record.size() + 1);
  line.append(record).push_back('\n');
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(fmt::format("write log failed: {}", workbook::os_error_text(error)));
    }
    done += static_cast<std::size_t>(n);
  }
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
// line without a line feed counts. Blank lines (White_Space only) are left out.
std::expected<std::vector<std::string>, std::string> non_blank_lines(std::string_view content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find('\n', start);
    std::string_view line =
        content.substr(start, end == std::string_view::npos ? end : end - start);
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
