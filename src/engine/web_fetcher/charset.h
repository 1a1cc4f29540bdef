#pragma once
// Decoding of fetched bodies by the web's encoding labels: byte order marks,
// label lookup, and replacement of malformed bytes with U+FFFD.
#include <optional>
#include <string>
#include <string_view>

namespace tabrelle::web {

// The canonical encoding name for a label ("latin1" -> "windows-1252"), or
// nothing for an unknown label. Case-insensitive for ASCII letters; leading
// and trailing ASCII white space are ignored.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The `charset` parameter of a Content-Type value, when the value parses as a
// media type and has one.
std::optional<std::string> charset_of_content_type(std::string_view content_type);

// Decodes `body` to UTF-8: a byte order mark wins over `label`; an unknown or
// missing label means UTF-8.
std::string decode_body(std::string_view body, std::string_view label);

}  // namespace tabrelle::web
