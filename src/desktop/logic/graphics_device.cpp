/*
 * Looks for GPU device nodes by file name alone, without opening them, and sets WebKit's processor
 * painting switch when there are none.
 */
#include "desktop/logic/graphics_device.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace tabrelle::desktop {

namespace fs = std::filesystem;

bool has_graphics_device(const fs::path& dev) {
  std::error_code error;
  if (fs::exists(dev / "nvidia0", error)) return true;
  // A missing or unreadable dri directory sets the error, which ends the loop without an
  // exception.
  for (fs::directory_iterator it(dev / "dri", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("renderD") || name.starts_with("card")) return true;
  }
  return false;
}

void paint_on_processor_without_graphics_device() {
  if (!has_graphics_device("/dev")) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace tabrelle::desktop
