/*
 * Turns a path sent by the page into a path on disk, and derives the change log's path from the
 * resolved one. Failures come back as text, with system errors worded by os_error_text.
 */
#include "engine/workbook/workbook_paths.h"

#include <fmt/format.h>

#include <cstring>

#include "platform/folders.h"

namespace tabrelle::workbook {

std::string os_error_text(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

std::expected<std::filesystem::path, std::string> resolve_workbook_path(
    std::string_view page_path) {
  // Checked first because system calls end a path at the NUL and would open a different name from
  // the one examined here.
  if (page_path.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("invalid path: it contains a NUL character"));
  const std::filesystem::path path{std::string(page_path)};
  if (path.is_absolute()) return path;
  // Whole components are compared, so "a..b.xlsx" passes while "a/../b.xlsx" is refused.
  for (const auto& part : path)
    if (part == "..")
      return std::unexpected(
          std::string("invalid path: a relative path must not contain a \"..\" component"));

  auto data_dir = platform::app_data_dir();
  if (!data_dir) return std::unexpected(std::string("app_data_dir failed: unknown path"));
  const auto untitled = *data_dir / kUntitledFolder;
  // A folder that already exists is not an error here.
  std::error_code ec;
  std::filesystem::create_directories(untitled, ec);
  if (ec)
    return std::unexpected(
        fmt::format("create untitled_sessions dir failed: {}", os_error_text(ec.value())));
  return untitled / path;
}

std::filesystem::path change_log_path(const std::filesystem::path& resolved) {
  return std::filesystem::path(resolved.string() + std::string(kChangeLogSuffix));
}

}  // namespace tabrelle::workbook
