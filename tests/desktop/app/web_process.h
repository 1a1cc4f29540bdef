/*
 * Scans /proc once, keeps the processes with WebKit's page process name and walks each one's
 * parent chain up to the given application, returning pid and peak memory.
 */
#pragma once
// The application's web processes (WebKit's page processes), found in /proc as
// its children or its sandbox's.
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tabrelle::apptest {

struct WebProcess {
  pid_t pid = 0;
  long peak_kb = 0;  // VmHWM
};

inline std::vector<WebProcess> web_processes_of(pid_t app) {
  namespace fs = std::filesystem;
  // A process that has exited meanwhile has no readable status file, so the parent stays 0 and the
  // caller's climb ends.
  const auto parent_of = [](const std::string& pid, std::string* name, long* hwm) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    pid_t parent = 0;
    while (std::getline(status, line)) {
      if (name && line.starts_with("Name:")) *name = line.substr(6);
      if (line.starts_with("PPid:")) parent = std::stoi(line.substr(6));
      if (hwm && line.starts_with("VmHWM:")) *hwm = std::stol(line.substr(7));
    }
    return parent;
  };
  std::vector<WebProcess> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string name;
    long hwm = 0;
    pid_t parent = parent_of(pid, &name, &hwm);
    // The kernel cuts Name to 15 characters, so the 16-letter WebKitWebProcess appears without its
    // last s.
    if (name.find("WebKitWebProces") == std::string::npos) continue;
    // Climbs through sandbox processes in between; reaching pid 1 or 0 means another application's
    // page process.
    for (pid_t p = parent; p > 1; p = parent_of(std::to_string(p), nullptr, nullptr)) {
      if (p == app) {
        found.push_back({static_cast<pid_t>(std::stoi(pid)), hwm});
        break;
      }
    }
  }
  return found;
}

}  // namespace tabrelle::apptest
