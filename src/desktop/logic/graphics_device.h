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

// Without a graphics device, WebKit paints the page on the processor (its own
// switch WEBKIT_SKIA_ENABLE_CPU_RENDERING, unless the environment sets it):
// painting through software OpenGL made each frame of a streamed reply take
// about 50 ms instead of 25. Call first in main, before any thread starts; the
// web processes inherit the environment.
void paint_on_processor_without_graphics_device();

}  // namespace tabrelle::desktop
