#pragma once
#include <expected>
#include <string>

namespace tabrelle::desktop {

// Hands an http, https or mailto address to the system's default handler,
// without a shell. Any other address is refused.
std::expected<void, std::string> open_externally(const std::string& uri);

}  // namespace tabrelle::desktop
