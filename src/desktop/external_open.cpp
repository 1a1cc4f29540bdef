/*
 * Checks an address against the permitted schemes, reduces a mail link to its permitted fields and
 * passes the result to GIO's default-handler launch; each failure comes back as text.
 */
#include "desktop/external_open.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include "desktop/logic/page_origin.h"

namespace tabrelle::desktop {

std::expected<void, std::string> open_externally(const std::string& uri) {
  if (!may_open_externally(uri)) {
    return std::unexpected(std::string("only http, https, mailto and tel addresses can be opened"));
  }
  const std::string safe = mail_link_fields_only(uri);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(safe.c_str(), nullptr, &error)) {
    // Copied here because g_error_free below releases the string it comes from.
    std::string message = error ? error->message : "no application handles the address";
    if (error) g_error_free(error);
    return std::unexpected(fmt::format("failed to open the address: {}", message));
  }
  return {};
}

}  // namespace tabrelle::desktop
