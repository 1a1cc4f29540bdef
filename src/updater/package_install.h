#pragma once
// Puts a verified package in place of the running executable: the bytes go to
// a temporary file in the executable's folder (so the final rename stays on
// one file system) as they arrive, are synced, take the executable's mode, and
// are renamed over it only when the caller installs them. Any failure, and a
// package never installed, removes the temporary file and leaves the
// executable as it was.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tabrelle::updater {

class PendingExecutable {
 public:
  // Creates the temporary file beside `executable`.
  static std::expected<PendingExecutable, std::string> create(
      const std::filesystem::path& executable);

  PendingExecutable(PendingExecutable&&) noexcept;
  PendingExecutable& operator=(PendingExecutable&&) noexcept;
  ~PendingExecutable();  // removes the temporary file unless it was installed

  std::expected<void, std::string> write(std::string_view bytes);
  // Syncs the file, gives it the executable's mode and renames it over the executable.
  std::expected<void, std::string> install();

 private:
  struct State;
  explicit PendingExecutable(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The whole package at once (create, write, install).
std::expected<void, std::string> replace_executable(const std::filesystem::path& executable,
                                                    std::string_view bytes);

}  // namespace tabrelle::updater
