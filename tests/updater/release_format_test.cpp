/*
 * Two tables of texts drive the date formatter and the version parser. The accepted entries check
 * the exact output or the order, and the refused ones each break one rule of the format.
 */
#include <gtest/gtest.h>

#include "updater/release_date.h"
#include "updater/release_version.h"

namespace tabrelle::updater {
namespace {

TEST(ReleaseDate, FormatsTheManifestDateForThePage) {
  // The hour loses its leading zero, 04 to 4. The fraction loses trailing zeros but keeps one
  // digit, so .1200 becomes .12 and .000 becomes .0. The offset gains seconds, and the time is not
  // converted to UTC.
  const std::pair<const char*, const char*> cases[] = {
      {"2025-10-20T14:03:27Z", "2025-10-20 14:03:27.0 +00:00:00"},
      {"2025-10-20T04:03:27Z", "2025-10-20 4:03:27.0 +00:00:00"},
      {"2025-10-20T00:00:00.500Z", "2025-10-20 0:00:00.5 +00:00:00"},
      {"2025-10-20T14:03:27.123456789+02:00", "2025-10-20 14:03:27.123456789 +02:00:00"},
      {"2025-10-20T14:03:27.1200-05:30", "2025-10-20 14:03:27.12 -05:30:00"},
      {"2024-02-29t23:59:59.000z", "2024-02-29 23:59:59.0 +00:00:00"},
  };
  for (const auto& [manifest, shown] : cases) {
    auto formatted = format_release_date(manifest);
    ASSERT_TRUE(formatted) << manifest << ": " << formatted.error();
    EXPECT_EQ(*formatted, shown) << manifest;
  }
  // Among these, 2025 has no 29 February, hour 24 is out of range, and one time has no offset.
  for (const char* bad : {"2025-10-20", "2025-02-29T00:00:00Z", "2025-10-20T24:00:00Z",
                          "2025-10-20T14:03:27", "2025-10-20T14:03:27.Z", "20 Oct 2025"})
    EXPECT_FALSE(format_release_date(bad)) << bad;
}

TEST(ReleaseVersion, OrdersBySemanticVersioningPrecedence) {
  // Each is lower than the next.
  const char* ordered[] = {"0.0.1",        "0.0.2",         "0.1.0",
                           "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                           "1.0.0",        "1.9.0",         "1.10.0"};
  // Compares neighbours only: 12 entries give 11 pairs. Numeric parts compare as numbers, so
  // beta.2 is below beta.11, and a pre-release is below its release.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto lower = parse_release_version(ordered[i]);
    auto higher = parse_release_version(ordered[i + 1]);
    ASSERT_TRUE(lower && higher) << ordered[i] << " / " << ordered[i + 1];
    EXPECT_LT(*lower, *higher) << ordered[i] << " < " << ordered[i + 1];
  }
  // Build metadata plays no part in the comparison.
  EXPECT_EQ(*parse_release_version("1.0.0+build.7"), *parse_release_version("1.0.0"));
  // The last entry has 20 digits and exceeds a 64-bit number, so it must be refused and not wrap
  // round.
  for (const char* bad : {"1.0", "v1.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "1..0",
                          "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_release_version(bad)) << bad;
}

}  // namespace
}  // namespace tabrelle::updater
