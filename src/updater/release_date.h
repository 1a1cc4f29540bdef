#pragma once
// The release date of an update: read from the manifest's RFC 3339 text and
// written for the page as "2025-10-20 14:03:27.0 +00:00:00" (hours without a
// leading zero, the fraction without trailing zeros but at least one digit,
// the offset the manifest gave, with seconds).
#include <expected>
#include <string>
#include <string_view>

namespace tabrelle::updater {

// Reformats an RFC 3339 date-time; the error names what is wrong with it.
std::expected<std::string, std::string> format_release_date(std::string_view rfc3339);

}  // namespace tabrelle::updater
