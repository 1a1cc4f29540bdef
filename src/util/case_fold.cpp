/*
 * Folds text to lower case code point by code point, with ASCII handled directly and the rest
 * decoded, mapped through the C library's Unicode table and encoded again. Bytes that form no
 * valid sequence are copied unchanged. The one shared state is the locale handle, made at first
 * use.
 */
#include "util/case_fold.h"

#include <locale.h>

#include <cwctype>

#include "util/utf8.h"

namespace tabrelle {
namespace {

// The C.UTF-8 locale carries Unicode's case mappings whatever the process's
// own locale is; made once and never freed.
locale_t unicode_ctype() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// `length` must come from a complete, valid sequence of 2 to 4 bytes, as neither bounds nor lead
// bits are tested here. C3 89 gives (3 << 6) | 9 = 0xC9.
char32_t decode(std::string_view s, std::size_t i, int length) {
  const auto byte = [&](int k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
  };
  switch (length) {
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

}  // namespace

std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t locale = unicode_ctype();
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
      ++i;
      continue;
    }
    std::size_t invalid = 1;
    const int length = utf8::sequence_length(text, i, &invalid);
    if (length <= 0) {
      // A negative length takes the rest of the text along as it is, a zero one only the `invalid`
      // bytes.
      const std::size_t n = length < 0 ? text.size() - i : invalid;
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    const char32_t cp = decode(text, i, length);
    // If the locale could not be made, letters beyond ASCII keep their case instead of the call
    // failing.
    const auto lower =
        locale ? towlower_l(static_cast<wint_t>(cp), locale) : static_cast<wint_t>(cp);
    utf8::append(out, static_cast<char32_t>(lower));
    i += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace tabrelle
