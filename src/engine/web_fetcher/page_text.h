#pragma once
// Title and readable text of a fetched page: plain string passes over the
// decoded body (no document tree), safe on any input.
#include <string>
#include <string_view>

namespace tabrelle::web {

// The trimmed text of the first title element, or "".
std::string extract_title(std::string_view page);

// The page without script/style/nav/header/footer/noscript elements and tags,
// with the common character references decoded and white space normalised.
std::string html_to_text(std::string_view page);

}  // namespace tabrelle::web
