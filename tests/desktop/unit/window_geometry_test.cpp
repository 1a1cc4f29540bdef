/*
 * Tests how a window's size and maximized flag are read from and written to JSON. Parsing checks a
 * text against kBounds and gives a geometry or a non-empty error. The file tests pass geometries
 * through a write and a read in a temporary folder, and expect an absent or too large file to be
 * refused.
 */
#include "desktop/logic/window_geometry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.h"

namespace tabrelle::desktop {
namespace {

namespace fs = std::filesystem;

// The limits are inclusive: 800 by 600 and 16384 by 16384 pass, while a width of 799 or a height
// of 16385 does not.
const GeometryBounds kBounds{.min_width = 800, .min_height = 600, .max_side = 16384};

TEST(WindowGeometry, ReadsOnlySizesTheWindowCanTake) {
  struct Case {
    const char* text;
    bool accepted;
    WindowGeometry geometry;
  };
  // A missing maximized reads as false, but one of the wrong type refuses the whole text. 1e999 is
  // beyond the range of a double, and 18446744073709551615 is 2^64-1, which would turn into -1 if
  // narrowed to a signed integer.
  const Case cases[] = {
      {R"({"width":1300,"height":900,"maximized":true})", true, {1300, 900, true}},
      {R"({"width":800,"height":600})", true, {800, 600, false}},
      {R"({"width":16384,"height":16384,"maximized":false})", true, {16384, 16384, false}},
      // Below the window's minimum, beyond any screen, negative, or not whole numbers.
      {R"({"width":799,"height":600})", false, {}},
      {R"({"width":1200,"height":16385})", false, {}},
      {R"({"width":-1200,"height":700})", false, {}},
      {R"({"width":1e999,"height":700})", false, {}},
      {R"({"width":1200.5,"height":700})", false, {}},
      {R"({"width":"1200","height":700})", false, {}},
      {R"({"width":18446744073709551615,"height":700})", false, {}},
      {R"({"height":700})", false, {}},
      {R"({"width":1200,"height":700,"maximized":"yes"})", false, {}},
      {R"([1200,700])", false, {}},
      {"", false, {}},
      {"{\"width\":1200,", false, {}},
  };
  for (const auto& c : cases) {
    auto read = parse_window_geometry(c.text, kBounds);
    EXPECT_EQ(read.has_value(), c.accepted) << c.text;
    if (read && c.accepted) EXPECT_EQ(*read, c.geometry) << c.text;
    if (!read) EXPECT_FALSE(read.error().empty()) << c.text;
  }
}

TEST(WindowGeometry, WrittenFileIsReadBackAndReplacedWhole) {
  test_support::TempFolder folder("tabrelle-window");
  const fs::path file = folder.root / "window.json";
  ASSERT_TRUE(write_window_geometry(file, {1400, 950, true}));
  ASSERT_TRUE(write_window_geometry(file, {1024, 700, false}));
  auto read = read_window_geometry(file, kBounds);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (WindowGeometry{1024, 700, false}));
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.root), fs::directory_iterator()), 1);
}

TEST(WindowGeometry, MissingOrOversizedFileIsRefused) {
  test_support::TempFolder folder("tabrelle-window");
  EXPECT_FALSE(read_window_geometry(folder.root / "absent.json", kBounds));
  const fs::path big = folder.root / "window.json";
  {
    // The inner scope closes the stream, so the text is flushed before the read below.
    std::ofstream out(big);
    // The size fields are valid here, so the check on the error text ties the refusal to the
    // file's length.
    out << R"({"width":1200,"height":700,"pad":")" << std::string(8000, 'x') << "\"}";
  }
  auto read = read_window_geometry(big, kBounds);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("larger than"), std::string::npos) << read.error();
}

}  // namespace
}  // namespace tabrelle::desktop
