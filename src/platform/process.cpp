#include "platform/process.h"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

extern char** environ;

namespace tabrelle::platform {

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

bool process_exists(std::uint32_t pid) {
  if (pid == 0) return false;  // not a process id; /proc/0 never exists
  struct stat info {};
  const std::string entry = "/proc/" + std::to_string(pid);
  return ::stat(entry.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::expected<std::filesystem::path, std::string> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fmt::format("cannot find the program: {}", ec.message()));
  return path;
}

std::expected<pid_t, std::string> start_program(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
  std::vector<std::string> owned = args.empty() ? std::vector<std::string>{program.string()} : args;
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0)
    return std::unexpected(
        fmt::format("could not start {}: {}", program.string(), std::strerror(rc)));
  // Descriptors opened without close-on-exec by a library must not leak into
  // the new process either (a listening socket would keep its port).
  int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = 0;
  if (rc == 0) rc = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return std::unexpected(
        fmt::format("could not start {}: {}", program.string(), std::strerror(rc)));
  return child;
}

}  // namespace tabrelle::platform
