#pragma once
// Product constants shared by the native side.
#include <string_view>

namespace tabrelle::context {

inline constexpr std::string_view kProductName = "Tabrelle";
inline constexpr std::string_view kVersion = "0.0.1";
// Reverse-domain identifier: names the application data folder and the log folder.
inline constexpr std::string_view kIdentifier = "com.tabrelle.desktop";
inline constexpr std::string_view kMainWindowLabel = "main";

}  // namespace tabrelle::context
