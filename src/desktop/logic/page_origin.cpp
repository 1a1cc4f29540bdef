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
  char next = uri[kPageOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool may_open_externally(std::string_view uri) {
  const std::string scheme = scheme_of(uri);
  if (scheme == "mailto") return uri.size() > 7;
  if (scheme != "http" && scheme != "https") return false;
  // An authority is required: "https://host...".
  auto rest = uri.substr(scheme.size() + 1);
  return rest.size() > 2 && rest.substr(0, 2) == "//";
}

NavigationVerdict classify_main_frame_navigation(std::string_view uri) {
  if (is_page_origin(uri)) return NavigationVerdict::Allow;
  if (may_open_externally(uri)) return NavigationVerdict::OpenExternally;
  return NavigationVerdict::Refuse;
}

}  // namespace tabrelle::desktop
