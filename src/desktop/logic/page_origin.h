#pragma once
// The page's origin and which outside addresses may leave the application.
#include <string>
#include <string_view>

namespace tabrelle::desktop {

inline constexpr std::string_view kPageScheme = "tabrelle";
inline constexpr std::string_view kPageOrigin = "tabrelle://localhost";
inline constexpr std::string_view kPageStartUrl = "tabrelle://localhost/index.html";

// The start page loaded again after the page's web process ended, telling the
// page why ("crashed", "memory" or "ended"), so that it can say what happened.
inline std::string start_url_after_web_process_end(std::string_view why) {
  return std::string(kPageStartUrl) + "?recovered=" + std::string(why);
}

// True for an address on the page's own origin (scheme and host both match,
// no user info, no port).
bool is_page_origin(std::string_view uri);

// http, https, mailto and tel addresses may be handed to the system's
// handlers; everything else (file:, javascript:, data:, custom schemes) is refused.
bool may_open_externally(std::string_view uri);

// A mailto address with only the fields a mail link needs: to, cc, bcc,
// subject and body (names compared in any letter case after their percent
// escapes are decoded). Every other field is dropped: mail clients act on
// fields such as "attach" or "insert" that name local files. Other addresses
// are unchanged.
std::string mail_link_fields_only(std::string_view uri);

// What happens to a navigation of the page's main frame.
enum class NavigationVerdict { Allow, OpenExternally, Refuse };
NavigationVerdict classify_main_frame_navigation(std::string_view uri);

}  // namespace tabrelle::desktop
