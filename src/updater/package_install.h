#pragma once
// Puts a verified package in place of the running executable: the bytes go to
// a temporary file in the executable's folder (so the final rename stays on
// one file system), are synced, take the executable's mode, and are renamed
// over it. Any failure removes the temporary file and leaves the executable
// as it was.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tabrelle::updater {

std::expected<void, std::string> replace_executable(const std::filesystem::path& executable,
                                                    std::string_view bytes);

}  // namespace tabrelle::updater
