/*
 * Filters, redacts and formats log records, then writes each one to standard output and to a log
 * file if one is open. The file handle and the output switch live in one process-wide object, and
 * its mutex is held for every access, so threads can log while the file is being replaced or
 * closed.
 */
#include "util/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

#include "util/app_constants.h"
#include "util/secret_redaction.h"

namespace tabrelle::log {
namespace {

constexpr Level kMaxLevel = Level::Info;

struct Sinks {
  std::mutex mutex;
  // Opened close-on-exec: a restarted process must not inherit it.
  std::FILE* file = nullptr;
  bool stdout_enabled = true;
};

Sinks& sinks() {
  static Sinks* s = new Sinks;  // outlives detached threads that log during exit
  return *s;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

}  // namespace

std::string format_record(std::int64_t unix_seconds, std::string_view target, Level level,
                          std::string_view message) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so second 0 prints as [1970-01-01][00:00:00].
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, target,
                     level_name(level), message);
}

bool open_log_file(const std::filesystem::path& file, std::uintmax_t size_limit) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  auto size = std::filesystem::file_size(file, ec);
  // For a missing file, file_size sets ec and returns the largest possible value, so ec has to be
  // tested before the size is compared.
  if (!ec && size > size_limit) std::filesystem::remove(file, ec);
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  if (s.file != nullptr) std::fclose(s.file);
  // A failed open leaves the handle null, which makes write skip the file.
  s.file = std::fopen(file.c_str(), "abe");
  return s.file != nullptr;
}

std::expected<void, std::string> init_logging(const std::filesystem::path& log_dir) {
  const auto file = log_dir / (std::string(context::kProductName) + ".log");
  if (!open_log_file(file))
    return std::unexpected(fmt::format("cannot open log file {}", file.string()));
  return {};
}

void close_log_file() {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  if (s.file != nullptr) std::fclose(s.file);
  s.file = nullptr;
}

void set_stdout_enabled(bool enabled) {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  s.stdout_enabled = enabled;
}

bool enabled(Level level) {
  // Lower numbers are more severe: Warn (2) passes the limit of Info (3), Debug (4) does not.
  return static_cast<int>(level) <= static_cast<int>(kMaxLevel);
}

void write(std::string_view target, Level level, std::string_view message) {
  if (!enabled(level)) return;
  // No stored secret reaches the log, whatever a caller put into the message.
  std::string line =
      format_record(std::time(nullptr), target, level, redaction::redact_secrets(message));
  line.push_back('\n');
  auto& s = sinks();
  // Redaction and formatting are done before the lock is taken; holding it across both sinks keeps
  // lines whole and in the same order.
  std::lock_guard lock(s.mutex);
  if (s.stdout_enabled) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  if (s.file != nullptr) {
    std::fwrite(line.data(), 1, line.size(), s.file);
    std::fflush(s.file);
  }
}

}  // namespace tabrelle::log
