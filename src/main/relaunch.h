#pragma once
#include <functional>

namespace tabrelle {

// Start-up installs the lock release that relaunch_app runs before it asks
// for the restart.
void set_relaunch_lock_releaser(std::function<void()> release);

}  // namespace tabrelle
