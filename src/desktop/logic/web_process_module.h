#pragma once
// Puts the web process module, embedded in the executable, into a folder of
// its own for WebKit to load from. WebKit loads every module in that folder,
// so the folder holds this one file and nothing else.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace tabrelle::desktop {

inline constexpr const char* kWebProcessModuleName = "libtabrelle-web-process.so";

// Leaves `folder` (created 0700 when missing) holding exactly `bytes` as
// kWebProcessModuleName: a file that already has them is kept, a differing
// one is replaced by a whole-file rename, and other entries are removed.
std::expected<void, std::string> install_web_process_module(const std::filesystem::path& folder,
                                                            std::span<const std::uint8_t> bytes);

}  // namespace tabrelle::desktop

namespace tabrelle {

// The module's bytes, embedded into the linking executable
// (cmake/assets.cmake, tabrelle_embed_web_process_module).
std::span<const std::uint8_t> web_process_module();

}  // namespace tabrelle
