#pragma once
// Small UTF-8 helpers shared by the fetcher and the agent: Unicode White_Space
// trimming and byte-bounded cuts that never split a character.
#include <cstddef>
#include <string>
#include <string_view>

#include "util/utf8.h"

namespace tabrelle::text {

// Whether `cp` has the Unicode White_Space property.
bool is_white_space(char32_t cp);

// `text` without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The longest beginning of `text` of at most `max_bytes` bytes that ends on a
// character boundary.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

// Decodes the character that starts at byte `i` and moves `i` past it; a
// malformed byte comes back as U+FFFD and is skipped alone.
char32_t next_code_point(std::string_view text, std::size_t& i);

// Appends the UTF-8 form of `cp`.
inline void append_utf8(std::string& out, char32_t cp) {
  utf8::append(out, cp);
}

}  // namespace tabrelle::text
