/*
 * Moves each pixel's alpha byte to the front and drops bytes past the last whole pixel, so 10
 * bytes give 8.
 */
#include "desktop/logic/tray_pixmap.h"

namespace tabrelle::desktop {

std::vector<std::uint8_t> rgba_to_argb_network(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out(rgba.size() - rgba.size() % 4);
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out[i] = rgba[i + 3];
    out[i + 1] = rgba[i];
    out[i + 2] = rgba[i + 1];
    out[i + 3] = rgba[i + 2];
  }
  return out;
}

}  // namespace tabrelle::desktop
