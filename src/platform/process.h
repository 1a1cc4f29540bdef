#pragma once
// Process identity and liveness on Linux (/proc).
#include <cstdint>

namespace tabrelle::platform {

// The id of this process.
std::uint32_t current_process_id();

// True when a process with `pid` exists at this moment (its /proc entry is
// present). A process that has ended and been reaped is gone.
bool process_exists(std::uint32_t pid);

}  // namespace tabrelle::platform
