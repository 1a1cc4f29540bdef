#pragma once
// Product constants shared by the native side. They sit in the bottom layer
// because the folder and log lookups below everything else need them; the
// namespace names the application context they describe.
#include <string_view>

namespace tabrelle::context {

inline constexpr std::string_view kProductName = "Tabrelle";
inline constexpr std::string_view kVersion = "0.0.1";
// Reverse-domain identifier: names the application data folder and the log folder.
inline constexpr std::string_view kIdentifier = "com.tabrelle.desktop";
inline constexpr std::string_view kMainWindowLabel = "main";
// Where the updater looks for the update manifest.
inline constexpr std::string_view kUpdateEndpoint =
    "https://updates.tabrelle.app/latest_app/latest.json";

}  // namespace tabrelle::context
