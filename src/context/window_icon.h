#pragma once
// The default window icon, also used for the tray: 32 x 32 RGBA, rows from
// the top, generated at compile time into constant data.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tabrelle::context {

inline constexpr std::size_t kIconSide = 32;
using IconPixels = std::array<std::uint8_t, kIconSide * kIconSide * 4>;

namespace detail {

// The grid mark: two vertical and two horizontal white lines in the middle.
constexpr bool on_grid_mark(std::size_t x, std::size_t y) {
  constexpr std::size_t lo = 7, hi = 24, first = 12, second = 19;
  const bool x_in = x >= lo && x <= hi;
  const bool y_in = y >= lo && y <= hi;
  return (x_in && (y == first || y == second)) || (y_in && (x == first || x == second));
}

constexpr IconPixels make_default_icon() {
  IconPixels pixels{};
  constexpr std::size_t span = 2 * (kIconSide - 1);
  for (std::size_t y = 0; y < kIconSide; ++y) {
    for (std::size_t x = 0; x < kIconSide; ++x) {
      std::uint8_t* p = &pixels[(y * kIconSide + x) * 4];
      if (on_grid_mark(x, y)) {
        p[0] = p[1] = p[2] = 0xff;
      } else {
        // Deep blue, lighter at the top left and darker towards the bottom right.
        const std::size_t d = x + y;
        p[0] = static_cast<std::uint8_t>(48 - 40 * d / span);
        p[1] = static_cast<std::uint8_t>(96 - 70 * d / span);
        p[2] = static_cast<std::uint8_t>(200 - 100 * d / span);
      }
      p[3] = 0xff;
    }
  }
  return pixels;
}

}  // namespace detail

inline constexpr IconPixels DEFAULT_WINDOW_ICON = detail::make_default_icon();

}  // namespace tabrelle::context
