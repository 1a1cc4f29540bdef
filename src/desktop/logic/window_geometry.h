#pragma once
// The main window's size and maximized state, kept between starts in a small
// file under the application's data folder.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tabrelle::desktop {

struct WindowGeometry {
  int width = 0;
  int height = 0;
  bool maximized = false;

  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// The sizes a remembered geometry may have: at least the window's minimum,
// and no side longer than any screen this runs on.
struct GeometryBounds {
  int min_width = 0;
  int min_height = 0;
  int max_side = 16384;
};

// {"width":W,"height":H,"maximized":B}; anything else (not JSON, a missing or
// non-integer size, a size outside `bounds`) is refused with the reason, and
// the window then starts at its configured size.
std::expected<WindowGeometry, std::string> parse_window_geometry(std::string_view text,
                                                                 const GeometryBounds& bounds);
std::string window_geometry_json(const WindowGeometry& geometry);

// Reads at most a few kilobytes of `path`: a larger file is refused unread.
std::expected<WindowGeometry, std::string> read_window_geometry(const std::filesystem::path& path,
                                                                const GeometryBounds& bounds);
// Written beside `path` and renamed over it, so a crash mid-write leaves the old file.
std::expected<void, std::string> write_window_geometry(const std::filesystem::path& path,
                                                       const WindowGeometry& geometry);

}  // namespace tabrelle::desktop
