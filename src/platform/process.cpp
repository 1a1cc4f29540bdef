#include "platform/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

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

}  // namespace tabrelle::platform
