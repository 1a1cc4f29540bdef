#pragma once
// Whole-file replacement that never leaves the target half-written: the bytes
// go to "<target>.tmp" beside it, are flushed to disk, renamed over the
// target, and the folder is synced so the rename itself survives a crash.
// Writes of one path inside this process take turns.
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace tabrelle::workbook {

// Errors carry the failed step: "create parent dir failed: {}", "create tmp
// failed: {}", "write tmp failed: {}", "sync tmp failed: {}", "rename failed:
// {}", "sync dir failed: {}".
std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::span<const std::uint8_t> bytes);

}  // namespace tabrelle::workbook
