#pragma once
// Where the page's workbook paths live on disk: absolute paths as given,
// relative ones (unsaved tabs) inside "untitled_sessions" of the data folder.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tabrelle::workbook {

inline constexpr std::string_view kUntitledFolder = "untitled_sessions";
inline constexpr std::string_view kChangeLogSuffix = ".changes.jsonl";

// Resolves a page path; for a relative one the untitled folder is created.
// A NUL anywhere, and a ".." component in a relative path, are refused so
// that a path cannot leave its folder. The error is ready for the page.
std::expected<std::filesystem::path, std::string> resolve_workbook_path(std::string_view page_path);

// The resolved workbook path with ".changes.jsonl" appended to its full text.
std::filesystem::path change_log_path(const std::filesystem::path& resolved);

// "No such file or directory (os error 2)".
std::string os_error_text(int error);

}  // namespace tabrelle::workbook
