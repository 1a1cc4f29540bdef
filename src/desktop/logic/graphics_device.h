#pragma once
// Whether the machine has a graphics device the web view's compositing can use.
#include <filesystem>

namespace tabrelle::desktop {

// True when `dev` (normally /dev) holds a GPU device node: a DRM render or
// card node under dri/, or an NVIDIA device. Without one every OpenGL the web
// view could use is software rendering, and a canvas drawn through it costs
// more than one drawn on the processor: a scrolling grid took about 30 ms a
// frame instead of 19.
bool has_graphics_device(const std::filesystem::path& dev);

}  // namespace tabrelle::desktop
