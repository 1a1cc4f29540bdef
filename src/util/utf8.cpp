/*
 * Checks and writes UTF-8 one character at a time. The rules for lead bytes and their followers
 * sit in sequence_length(), and is_valid() steps through a text by the lengths it returns.
 */
#include "util/utf8.h"

#include <cstdint>

namespace tabrelle::utf8 {

int sequence_length(std::string_view s, std::size_t i, std::size_t* invalid_len) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  *invalid_len = 1;
  if (b0 < 0x80) return 1;
  int need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // E0 A0 80 is U+0800, the first code point that needs three bytes, so a second byte below A0
    // would be an overlong form.
    if (b0 == 0xE0) lo = 0xA0;
    // ED A0 80 would be U+D800, the first surrogate.
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    const std::uint8_t min = k == 1 ? lo : 0x80;
    const std::uint8_t max = k == 1 ? hi : 0xBF;
    // For E2 82 41 this stops at k = 2: E2 82 is the invalid part, and 41 can still start a
    // character.
    if (b < min || b > max) {
      *invalid_len = static_cast<std::size_t>(k);
      return 0;
    }
  }
  return need + 1;
}

bool is_valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t invalid_len = 0;
    const int len = sequence_length(text, i, &invalid_len);
    // Going on with 0 or -1 would keep i from moving forward.
    if (len <= 0) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace tabrelle::utf8
