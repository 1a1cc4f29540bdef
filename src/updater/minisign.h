#pragma once
// Signatures in the minisign format, verified with Ed25519 (OpenSSL).
//
// Public key text: an "untrusted comment:" line, then base64 of "Ed", the
// 8-byte key id and the 32-byte public key.
// Signature text: an "untrusted comment:" line; base64 of the algorithm ("Ed":
// the signature covers the bytes themselves, "ED": it covers their
// BLAKE2b-512 hash), the key id and the 64-byte signature; a "trusted
// comment:" line; base64 of the global signature, which covers the signature
// bytes followed by the trusted comment's text.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tabrelle::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads the two-line public-key text.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// Reads a public key given as standard base64 of its text (the configuration's form).
std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64);

// Key ids are shown as minisign shows them: 16 upper-case hex digits, last byte first.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Verifies `signature_text` (the four-line signature file) over `data`: the
// key id must be the public key's, the signature must verify, and so must the
// global signature over the trusted comment. The error says which check failed.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 std::string_view signature_text,
                                                 std::string_view data);

}  // namespace tabrelle::updater
