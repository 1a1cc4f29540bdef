#pragma once
// Per-user protection of secrets at rest: AES-256-GCM under a random key that
// lives in a 0600 file of the user's configuration folder, away from the data
// folder, so that a copy of the database alone does not give a secret away.
// A protected value is text: the marker prefix, then base64 of nonce,
// ciphertext and tag.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tabrelle::platform {

inline constexpr std::string_view kProtectedPrefix = "tbprot1:";

// <config dir>/<identifier>/data_protection.key
std::expected<std::filesystem::path, std::string> data_protection_key_path();

bool is_protected(std::string_view stored);

// Creates the key file on first use.
std::expected<std::string, std::string> protect(std::string_view plain);

// `stored` must carry the marker prefix; a damaged value or a missing key fails.
std::expected<std::string, std::string> unprotect(std::string_view stored);

// The settings' and account's rule: an empty value stays empty; a non-empty one
// is protected. Both calls remember the plain value as a secret to redact from
// error texts and the log (util/secret_redaction.h).
std::expected<std::string, std::string> protect_if_not_empty(std::string_view plain);
// A value without the marker (written in plain by an earlier version) reads unchanged.
std::expected<std::string, std::string> unprotect_if_marked(std::string_view stored);

}  // namespace tabrelle::platform
