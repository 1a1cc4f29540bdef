#pragma once
// Process identity and liveness on Linux (/proc).
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tabrelle::platform {

// The id of this process.
std::uint32_t current_process_id();

// True when a process with `pid` exists at this moment (its /proc entry is
// present). A process that has ended and been reaped is gone.
bool process_exists(std::uint32_t pid);

// The path of this process's executable as it is at the moment of the call.
// Read it at start: once an update has been renamed over the file, the
// kernel reports the running image as deleted.
std::expected<std::filesystem::path, std::string> executable_path();

// Starts `program` with `args` (args[0] included) and the current environment,
// without a shell. The child inherits only standard input, output and error:
// every other descriptor is closed before the program runs. Fails with the
// reason when the program could not be started.
std::expected<pid_t, std::string> start_program(const std::filesystem::path& program,
                                                const std::vector<std::string>& args);

}  // namespace tabrelle::platform
