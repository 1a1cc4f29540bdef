#pragma once
// Strict UTF-8 checks shared by every reader of outside bytes: no overlong
// forms, no surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <string>
#include <string_view>

namespace tabrelle::utf8 {

// Checks the UTF-8 character starting at `s[i]`: its length when it is
// complete and valid; 0 when it is invalid (`*invalid_len` is then the length
// of the maximal invalid subpart); -1 when it is a valid beginning cut short by
// the end of `s`.
int sequence_length(std::string_view s, std::size_t i, std::size_t* invalid_len);

// Appends the UTF-8 form of the code point `cp`.
void append(std::string& out, char32_t cp);

// True when the whole text is valid UTF-8 (a character cut short is invalid).
bool is_valid(std::string_view text);

// The length of UTF-8 text in UTF-16 code units, as the page and spreadsheet
// programs count text.
inline std::size_t utf16_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;  // a character starts here
    if (c >= 0xF0) ++n;           // four bytes: a surrogate pair
  }
  return n;
}

}  // namespace tabrelle::utf8
