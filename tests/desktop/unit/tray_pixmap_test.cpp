/*
 * Checks that pixels given as red, green, blue, alpha come back with alpha moved to the front, and
 * that empty input stays empty.
 */
#include "desktop/logic/tray_pixmap.h"

#include <gtest/gtest.h>

namespace tabrelle::desktop {
namespace {

TEST(TrayPixmap, ReordersEachPixelToAlphaRedGreenBlue) {
  const std::vector<std::uint8_t> rgba = {0x10, 0x20, 0x30, 0xff, 0xaa, 0xbb, 0xcc, 0x80};
  EXPECT_EQ(rgba_to_argb_network(rgba),
            (std::vector<std::uint8_t>{0xff, 0x10, 0x20, 0x30, 0x80, 0xaa, 0xbb, 0xcc}));
  EXPECT_TRUE(rgba_to_argb_network({}).empty());
}

}  // namespace
}  // namespace tabrelle::desktop
