#include "util/http_client_text.h"

#include <cstdint>

namespace tabrelle::http {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes `s`; when `hold_tail` is set, an incomplete sequence at the end is
// left in `*tail` instead of being replaced.
std::string decode(std::string_view s, bool hold_tail, std::string* tail) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // Fast path for ASCII runs.
    if (static_cast<std::uint8_t>(s[i]) < 0x80) {
      std::size_t j = i;
      while (j < s.size() && static_cast<std::uint8_t>(s[j]) < 0x80) ++j;
      out.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    std::size_t invalid_len = 1;
    int len = utf8_sequence_length(s, i, &invalid_len);
    if (len > 0) {
      out.append(s.substr(i, static_cast<std::size_t>(len)));
      i += static_cast<std::size_t>(len);
    } else if (len < 0) {
      if (hold_tail) {
        *tail = std::string(s.substr(i));
        return out;
      }
      out.append(kReplacement);
      i = s.size();
    } else {
      out.append(kReplacement);
      i += invalid_len;
    }
  }
  return out;
}

}  // namespace

int utf8_sequence_length(std::string_view s, std::size_t i, std::size_t* invalid_len) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  *invalid_len = 1;
  if (b0 < 0x80) return 1;
  int need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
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
    if (b < min || b > max) {
      *invalid_len = static_cast<std::size_t>(k);
      return 0;
    }
  }
  return need + 1;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  return decode(bytes, false, nullptr);
}

std::string Utf8StreamDecoder::feed(std::string_view bytes) {
  std::string input;
  std::string_view view = bytes;
  if (!held_.empty()) {
    input = std::move(held_);
    input.append(bytes);
    view = input;
    held_.clear();
  }
  return decode(view, true, &held_);
}

std::string Utf8StreamDecoder::finish() {
  if (held_.empty()) return {};
  held_.clear();
  return std::string(kReplacement);
}

}  // namespace tabrelle::http
