/*
 * Converts the window geometry to compact JSON and back, and keeps it in a file. Reading checks
 * the file's size, loads it whole and hands the text to the same parser that callers can use
 * directly, so the bounds apply either way. Writing does not check bounds; a bad size is noticed
 * at the next read. Failures come back as text.
 */
#include "desktop/logic/window_geometry.h"

#include <fmt/format.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

#include "util/json.h"

namespace tabrelle::desktop {
namespace {

constexpr std::uintmax_t kMaxFileBytes = 4096;

std::expected<int, std::string> side(const Json& object, const char* key, int min, int max) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer())
    return std::unexpected(fmt::format("`{}` is not a whole number", key));
  // The range is checked in 64 bits before narrowing: 4294968096 cast straight to a 32-bit int
  // would turn into 800 and pass. Both limits are themselves allowed.
  const auto value = it->get<std::int64_t>();
  if (value < min || value > max)
    return std::unexpected(fmt::format("`{}` {} is outside {}..{}", key, value, min, max));
  return static_cast<int>(value);
}

}  // namespace

std::expected<WindowGeometry, std::string> parse_window_geometry(std::string_view text,
                                                                 const GeometryBounds& bounds) {
  // With exceptions turned off, a syntax error yields a discarded value, which is not an object,
  // so the next check covers both cases.
  const Json object = Json::parse(text, nullptr, false);
  if (!object.is_object()) return std::unexpected(std::string("not a JSON object"));
  auto width = side(object, "width", bounds.min_width, bounds.max_side);
  if (!width) return std::unexpected(width.error());
  auto height = side(object, "height", bounds.min_height, bounds.max_side);
  if (!height) return std::unexpected(height.error());
  bool maximized = false;
  // This field may be missing and then means false, but a value of another type refuses the whole
  // text. Unknown fields are ignored.
  if (auto it = object.find("maximized"); it != object.end()) {
    if (!it->is_boolean()) return std::unexpected(std::string("`maximized` is not true or false"));
    maximized = it->get<bool>();
  }
  return WindowGeometry{*width, *height, maximized};
}

std::string window_geometry_json(const WindowGeometry& geometry) {
  return dump_compact(Json{
      {"width", geometry.width}, {"height", geometry.height}, {"maximized", geometry.maximized}});
}

std::expected<WindowGeometry, std::string> read_window_geometry(const std::filesystem::path& path,
                                                                const GeometryBounds& bounds) {
  std::error_code error;
  // A missing file also ends here, as an error code rather than an exception.
  const auto size = std::filesystem::file_size(path, error);
  if (error)
    return std::unexpected(fmt::format("cannot read {}: {}", path.string(), error.message()));
  if (size > kMaxFileBytes)
    return std::unexpected(fmt::format("{} is larger than {} bytes", path.string(), kMaxFileBytes));
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  // Exactly the measured size must arrive: a file that shrank in the meantime fails here instead
  // of passing on text padded with zero bytes.
  if (!in.read(text.data(), static_cast<std::streamsize>(size)))
    return std::unexpected(fmt::format("cannot read {}", path.string()));
  return parse_window_geometry(text, bounds);
}

std::expected<void, std::string> write_window_geometry(const std::filesystem::path& path,
                                                       const WindowGeometry& geometry) {
  // The process ID keeps two running instances from writing to the same temporary file.
  const auto temp = path.string() + fmt::format(".{}.tmp", ::getpid());
  {
    // The inner block closes the stream before the rename below.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << window_geometry_json(geometry);
    // Flushing hands the buffered text to the system, so a failed write shows up here, before the
    // old file is replaced.
    if (!out.flush()) return std::unexpected(fmt::format("cannot write {}", temp));
  }
  std::error_code error;
  std::filesystem::rename(temp, path, error);
  if (error) {
    std::filesystem::remove(temp, error);
    return std::unexpected(fmt::format("cannot replace {}: {}", path.string(), error.message()));
  }
  return {};
}

}  // namespace tabrelle::desktop
