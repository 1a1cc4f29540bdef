#pragma once
#include <expected>
#include <string>

namespace tabrelle::desktop {

// Hands an http, https, mailto or tel address to the system's default
// handler, without a shell (a mailto address loses its attachment fields).
// Any other address is refused.
std::expected<void, std::string> open_externally(const std::string& uri);

}  // namespace tabrelle::desktop
