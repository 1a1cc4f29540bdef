/*
 * Sorts addresses with plain text checks rather than a full URL parser. A main-frame navigation is
 * tested against the page's own origin first, then against the outside schemes, and is refused
 * when neither fits. Trimming of mail links is a separate step that works on the query field by
 * field. Nothing is kept between calls, so they may come in any order.
 */
#include "desktop/logic/page_origin.h"

#include <cctype>

#include "util/ascii.h"

namespace tabrelle::desktop {
namespace {

// The scheme of an absolute address, lower-cased; empty when there is none.
std::string scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    // The character tests are undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    unsigned char c = static_cast<unsigned char>(uri[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  return ascii_lower(uri.substr(0, colon));
}

}  // namespace

bool is_page_origin(std::string_view uri) {
  // Exactly "tabrelle://localhost" followed by the end, a path, a query or a fragment.
  if (ascii_lower(uri.substr(0, kPageOrigin.size())) != kPageOrigin) return false;
  if (uri.size() == kPageOrigin.size()) return true;
  // The index is in range because the prefix matched and the equal length has returned. This check
  // turns away a longer host name or a port, which share the prefix.
  char next = uri[kPageOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool may_open_externally(std::string_view uri) {
  const std::string scheme = scheme_of(uri);
  // Something must follow the colon: "tel:" has 4 characters, which is not more than 3 + 1, so it
  // is refused.
  if (scheme == "mailto" || scheme == "tel") return uri.size() > scheme.size() + 1;
  if (scheme != "http" && scheme != "https") return false;
  // An authority is required: "https://host...".
  auto rest = uri.substr(scheme.size() + 1);
  return rest.size() > 2 && rest.substr(0, 2) == "//";
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query field's name with its percent escapes decoded, lower-cased.
std::string field_name(std::string_view field) {
  const std::string_view name = field.substr(0, field.find('='));
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // An escape counts only with two hex digits after it; otherwise the percent sign is copied as
    // it stands. "%62cc" gives 6 * 16 + 2 = 98, the letter b, and so "bcc".
    if (name[i] == '%' && i + 2 < name.size() && hex_value(name[i + 1]) >= 0 &&
        hex_value(name[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2]));
      i += 2;
    } else {
      out += name[i];
    }
  }
  return ascii_lower(out);
}

bool is_mail_link_field(const std::string& name) {
  return name == "to" || name == "cc" || name == "bcc" || name == "subject" || name == "body";
}

}  // namespace

std::string mail_link_fields_only(std::string_view uri) {
  if (scheme_of(uri) != "mailto") return std::string(uri);
  const auto query = uri.find('?');
  if (query == std::string_view::npos) return std::string(uri);
  std::string out(uri.substr(0, query));
  // Stays a question mark until a field is kept, so "mailto:a?attach=x&cc=b" becomes
  // "mailto:a?cc=b", and no question mark is left when every field is dropped.
  char separator = '?';
  std::string_view rest = uri.substr(query + 1);
  while (true) {
    const auto amp = rest.find('&');
    const std::string_view field = rest.substr(0, amp);
    const std::string name = field_name(field);
    if (is_mail_link_field(name)) {
      out += separator;
      // The field is copied in its original spelling; the decoded name serves only the comparison.
      out += field;
      separator = '&';
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

NavigationVerdict classify_main_frame_navigation(std::string_view uri) {
  if (is_page_origin(uri)) return NavigationVerdict::Allow;
  if (may_open_externally(uri)) return NavigationVerdict::OpenExternally;
  return NavigationVerdict::Refuse;
}

}  // namespace tabrelle::desktop
