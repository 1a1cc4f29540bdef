#pragma once
// The page's origin and which outside addresses may leave the application.
#include <string>
#include <string_view>

namespace tabrelle::desktop {

inline constexpr std::string_view kPageScheme = "tabrelle";
inline constexpr std::string_view kPageOrigin = "tabrelle://localhost";
inline constexpr std::string_view kPageStartUrl = "tabrelle://localhost/index.html";

// True for an address on the page's own origin (scheme and host both match,
// no user info, no port).
bool is_page_origin(std::string_view uri);

// http, https, mailto and tel addresses may be handed to the system's
// handlers; everything else (file:, javascript:, data:, custom schemes) is refused.
bool may_open_externally(std::string_view uri);

// A mailto address without its "attach" and "attachment" fields (a mail
// client may attach the local file they name); other addresses unchanged.
std::string without_mail_attachments(std::string_view uri);

// What happens to a navigation of the page's main frame.
enum class NavigationVerdict { Allow, OpenExternally, Refuse };
NavigationVerdict classify_main_frame_navigation(std::string_view uri);

}  // namespace tabrelle::desktop
