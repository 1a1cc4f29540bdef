#pragma once
// ASCII-only case folding for protocol text (schemes, tag names, header names).
#include <string>
#include <string_view>

namespace tabrelle {

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace tabrelle
