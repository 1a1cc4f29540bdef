/*
 * Pins the base64 encoders and decoders for the standard padded alphabet and for the URL alphabet
 * without padding. Tables of known texts fix both directions, runs of generated bytes go through
 * encoding and back, and refusal tables fix the exact error string for malformed input. The
 * decoders return either bytes or an error text, so success or failure is asserted before the
 * matching side is read.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace tabrelle::base64 {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

struct RoundTrip {
  std::string plain;
  std::string standard;
  std::string url;
};

TEST(Base64, EncodesAndDecodesRfcVectors) {
  // The last row encodes to symbols 62 and 63 alone, the two that differ between the alphabets.
  const RoundTrip cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    EXPECT_EQ(encode(c.plain), c.standard);
    EXPECT_EQ(encode_url_no_pad(c.plain), c.url);
    auto standard = decode(c.standard);
    ASSERT_TRUE(standard) << standard.error();
    EXPECT_EQ(as_text(*standard), c.plain);
    auto url = decode_url_no_pad(c.url);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(as_text(*url), c.plain);
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // Lengths run 0, 37, 74 and so on to 222. As 37 leaves 1 when divided by 3, the remainders cycle
  // through 0, 1 and 2, so endings with no, two and one padding signs all occur.
  for (std::size_t len = 0; len <= all.size(); len += 37) {
    std::span<const std::uint8_t> part(all.data(), len);
    auto back = decode(encode(part));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, std::vector<std::uint8_t>(part.begin(), part.end()));
    auto url_back = decode_url_no_pad(encode_url_no_pad(part));
    ASSERT_TRUE(url_back);
    EXPECT_EQ(*url_back, std::vector<std::uint8_t>(part.begin(), part.end()));
  }
}

struct Refusal {
  std::string text;
  std::string error;
};

TEST(Base64, StandardDecodeRefusesNonCanonicalText) {
  // Five symbols leave one over, whose 6 bits cannot fill a byte. In QR== the R is 17, binary
  // 010001, and its low four bits belong to no byte, so they must be zero; g is 32, binary 100000,
  // so Zg== passes.
  const Refusal cases[] = {
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {"Zm9v\r\nYmFy", "Invalid symbol 13, offset 4."},
      {"Zm-_", "Invalid symbol 45, offset 2."},
      {"Zg=!", "Invalid symbol 33, offset 3."},
      {"Zg=a", "Invalid symbol 61, offset 2."},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zg", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8==", "Invalid padding"},
      {"Zm9v=", "Invalid padding"},
      {"=", "Invalid padding"},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"\xc3\xa9", "Invalid symbol 195, offset 0."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = decode(c.text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(Base64, UrlDecodeRefusesPaddingAndStandardSymbols) {
  const Refusal cases[] = {
      {"Zg==", "Invalid symbol 61, offset 2."},
      {"+/+/", "Invalid symbol 43, offset 0."},
      {"Zm9vY", "Invalid input length: 5"},
      {"QR", "Invalid last symbol 82, offset 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = decode_url_no_pad(c.text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace tabrelle::base64
