#pragma once
#include <cstdint>
#include <vector>

namespace tabrelle::desktop {

// The tray item's pixmap form of an RGBA image: ARGB32 in network byte order
// (bytes A, R, G, B per pixel).
std::vector<std::uint8_t> rgba_to_argb_network(const std::vector<std::uint8_t>& rgba);

}  // namespace tabrelle::desktop
