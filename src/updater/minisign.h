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

// A signature file read and checked as far as it can be without the signed
// bytes: its key id is the public key's and its trusted comment verifies.
struct MinisignSignature {
  bool prehashed = true;  // "ED": the signature covers the BLAKE2b-512 hash
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
};
std::expected<MinisignSignature, std::string> read_minisign_signature(
    const MinisignPublicKey& key, std::string_view signature_text);

// Checks that the (verified) trusted comment names `version` in a
// "version:<version>" field among its space- or tab-separated fields.
std::expected<void, std::string> check_signed_version(const MinisignSignature& signature,
                                                      std::string_view version);

// Verifies a prehashed signature over bytes that arrive in pieces, so the
// signed file never has to be held whole.
class MinisignStreamVerifier {
 public:
  MinisignStreamVerifier(const MinisignPublicKey& key, const MinisignSignature& signature);
  ~MinisignStreamVerifier();
  MinisignStreamVerifier(const MinisignStreamVerifier&) = delete;
  MinisignStreamVerifier& operator=(const MinisignStreamVerifier&) = delete;

  void update(std::string_view bytes);
  // Whether the signature covers every byte given.
  std::expected<void, std::string> finish();

 private:
  MinisignPublicKey key_;
  MinisignSignature signature_;
  void* hash_;  // the BLAKE2b-512 state
  bool failed_ = false;
};

}  // namespace tabrelle::updater
