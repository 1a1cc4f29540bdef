#include "platform/process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;

namespace tabrelle::platform {

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

bool process_exists(std::uint32_t pid) {
  if (pid == 0) return false;  // not a process id; /proc/0 never exists
  // The state follows the command name, which may hold spaces and parentheses:
  // it is the first field after the last ')'. A process that has exited but
  // whose parent has not collected it yet ('Z', 'X') runs nothing any more.
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[512];
  ssize_t n = -1;
  do n = ::read(fd, buffer, sizeof buffer);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return false;
  const std::string_view stat(buffer, static_cast<std::size_t>(n));
  const auto end = stat.rfind(')');
  if (end == std::string_view::npos || end + 2 >= stat.size()) return true;
  const char state = stat[end + 2];
  return state != 'Z' && state != 'X' && state != 'x';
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
