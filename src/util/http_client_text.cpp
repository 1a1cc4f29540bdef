/*
 * Turns bytes into valid UTF-8 text, whole or piece by piece, through one shared decoder. The
 * streaming side keeps an unfinished last character and puts it before the next piece, so pieces
 * must be fed in order and finish called last.
 */
#include "util/http_client_text.h"

#include "util/utf8.h"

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
    int len = utf8::sequence_length(s, i, &invalid_len);
    if (len > 0) {
      out.append(s.substr(i, static_cast<std::size_t>(len)));
      i += static_cast<std::size_t>(len);
    } else if (len < 0) {
      // With E2 82 at the end of a piece, both bytes are held and AC in the next piece completes
      // U+20AC; without holding, they become one U+FFFD.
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
    // decode writes the tail only when one is left, so it must start empty or old bytes could be
    // decoded again.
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
