#pragma once
// Logging facade: every module logs through these calls under a target named
// after its module path ("tabrelle::configuration::database"). Records below
// Info are dropped. Sinks are installed once at start-up; until then records go
// to standard output only.
#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tabrelle::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// Formats one record as "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" in UTC.
std::string format_record(std::int64_t unix_seconds, std::string_view target, Level level,
                          std::string_view message);

// Opens the log file (creating its folder) for appending; a file larger than
// `size_limit` bytes is deleted first and a new one begun. Returns false when
// the file cannot be opened; standard output keeps working either way.
bool open_log_file(const std::filesystem::path& file, std::uintmax_t size_limit = 40'000);

// Start-up's logging set-up: the log file Tabrelle.log in `log_dir` (the
// caller knows where the application keeps its files) with the 40,000-byte
// start rule, plus standard output. The error names why the file could not be
// opened; standard output keeps working.
std::expected<void, std::string> init_logging(const std::filesystem::path& log_dir);

// Stops writing to the log file (tests; shut-down).
void close_log_file();

// Turns standard output on or off (tests keep it quiet).
void set_stdout_enabled(bool enabled);

bool enabled(Level level);
void write(std::string_view target, Level level, std::string_view message);

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(target, Level::Error, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(target, Level::Warn, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(target, Level::Info, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Debug))
    write(target, Level::Debug, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace tabrelle::log
