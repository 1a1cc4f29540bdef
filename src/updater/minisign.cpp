/*
 * Parses minisign keys and signatures and checks them with OpenSSL's Ed25519 and BLAKE2b-512. A
 * signature file goes through one shared parser, which matches its key id to the public key before
 * any signature is verified. From there, one path checks data held whole in memory. The other
 * reads the signature first, then feeds the bytes piece by piece to a stream verifier whose
 * finish() gives the verdict. Both paths also verify the trusted comment, and the version check
 * relies on that having been done.
 */
#include "updater/minisign.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "util/base64.h"

namespace tabrelle::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space is part of the prefix: its length is what gets cut off, and the text left
// over must be exactly what was signed.
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits on line feeds, dropping one carriage return before each.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
  // line feed adds no empty line, but an empty line in the middle is kept.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // The last line has no line feed, so there is nothing left to remove; end + 1 would wrap to 0
    // and the loop would not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// `signature` must point to at least 64 bytes. A failure to set up OpenSSL also returns false, so
// callers see it as a signature that does not match.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* signature,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // No digest is named because Ed25519 does its own hashing; OpenSSL expects null here and the
  // whole message in a single call.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Compared with 1 because errors may come back as other values, including negative ones that
  // would count as true.
  return EVP_DigestVerify(ctx.get(), signature, 64,
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::expected<std::string, std::string> blake2b512(std::string_view data) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1)
    return std::unexpected(std::string("BLAKE2b-512 is not available"));
  // The string holds the raw 64 hash bytes, not hex, since those bytes are the message the
  // signature covers.
  return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  std::string text;
  // Walks from the last byte to the first: the bytes 01 02 03 04 05 06 07 08 become
  // "0807060504030201".
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) text += fmt::format("{:02X}", *it);
  return text;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    return std::unexpected(std::string("the public key is not a minisign public key"));
  auto bytes = base64::decode(lines[1]);
  if (!bytes)
    return std::unexpected(fmt::format("the public key is not base64: {}", bytes.error()));
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The size is tested
  // first, so the indexing and the copies below stay in range.
  if (bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return std::unexpected(std::string("the public key is not an Ed25519 minisign key"));
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

// Base64 is undone twice: here for the whole text, then in parse_minisign_public_key for the key
// line inside it.
std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64) {
  auto text = base64::decode(base64);
  if (!text) return std::unexpected(fmt::format("the public key is not base64: {}", text.error()));
  return parse_minisign_public_key(
      std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

namespace {

// Keeps the global signature beside the public result, as it is needed just for checking the
// trusted comment.
struct ParsedSignature {
  MinisignSignature signature;
  std::array<std::uint8_t, 64> global{};
};

// Checks form and key id alone. Nothing returned from here has been verified yet; both callers
// must still run trusted_comment_verifies.
std::expected<ParsedSignature, std::string> parse_signature(const MinisignPublicKey& key,
                                                            std::string_view signature_text) {
  const auto lines = lines_of(signature_text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected(std::string("the signature is not a minisign signature"));
  auto signature = base64::decode(lines[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!signature || signature->size() != 74)
    return std::unexpected(std::string("the signature is not a minisign signature"));
  const std::string algorithm(signature->begin(), signature->begin() + 2);
  if (algorithm != "Ed" && algorithm != "ED")
    return std::unexpected(fmt::format("unsupported signature algorithm \"{}\"", algorithm));
  std::array<std::uint8_t, 8> key_id{};
  std::copy_n(signature->begin() + 2, 8, key_id.begin());
  // Equal ids prove nothing about the signature. The test exists so that a wrong key is reported
  // by name instead of as a plain mismatch.
  if (key_id != key.key_id)
    return std::unexpected(fmt::format("the signature was made with key {}, not with key {}",
                                       key_id_text(key_id), key_id_text(key.key_id)));
  auto global = base64::decode(lines[3]);
  if (!global || global->size() != 64)
    return std::unexpected(std::string("the signature's global signature is malformed"));
  ParsedSignature parsed;
  parsed.signature.prehashed = algorithm == "ED";
  std::copy_n(signature->begin() + 10, 64, parsed.signature.signature.begin());
  parsed.signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy_n(global->begin(), 64, parsed.global.begin());
  return parsed;
}

bool trusted_comment_verifies(const MinisignPublicKey& key, const ParsedSignature& parsed) {
  // The signed message is the 64 signature bytes followed directly by the comment, which ties the
  // comment to this one signature. The algorithm and key id are not part of it.
  std::string signed_comment(parsed.signature.signature.begin(), parsed.signature.signature.end());
  signed_comment += parsed.signature.trusted_comment;
  return ed25519_verify(key.key, parsed.global.data(), signed_comment);
}

const std::string kNoMatch = "the signature does not match the package";
const std::string kCommentForged = "the signature's trusted comment does not verify";

}  // namespace

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 std::string_view signature_text,
                                                 std::string_view data) {
  auto parsed = parse_signature(key, signature_text);
  if (!parsed) return std::unexpected(parsed.error());
  const MinisignSignature& signature = parsed->signature;
  std::string prehashed;
  // A prehashed signature covers the hash, so the hash takes the place of the data in the check
  // below. `prehashed` is declared outside the block because the view passed on points into it.
  if (signature.prehashed) {
    auto digest = blake2b512(data);
    if (!digest) return std::unexpected(digest.error());
    prehashed = std::move(*digest);
  }
  if (!ed25519_verify(key.key, signature.signature.data(),
                      signature.prehashed ? std::string_view(prehashed) : data))
    return std::unexpected(kNoMatch);
  if (!trusted_comment_verifies(key, *parsed)) return std::unexpected(kCommentForged);
  return {};
}

// Lets a caller use the trusted comment, for instance in check_signed_version, before the signed
// data is at hand. The signature over that data is still unchecked when this returns.
std::expected<MinisignSignature, std::string> read_minisign_signature(
    const MinisignPublicKey& key, std::string_view signature_text) {
  auto parsed = parse_signature(key, signature_text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!trusted_comment_verifies(key, *parsed)) return std::unexpected(kCommentForged);
  return std::move(parsed->signature);
}

std::expected<void, std::string> check_signed_version(const MinisignSignature& signature,
                                                      std::string_view version) {
  constexpr std::string_view kField = "version:";
  // Being optional separates a missing field from an empty one: "version:" alone counts as named
  // and then fails unless the wanted version is empty too.
  std::optional<std::string_view> named;
  std::string_view rest = signature.trusted_comment;
  while (!rest.empty()) {
    const auto end = rest.find_first_of(" \t");
    const std::string_view field = rest.substr(0, end);
    if (field.starts_with(kField)) {
      // A second field is refused even when it repeats the same version, so there is no question
      // of which one counts.
      if (named) return std::unexpected(std::string("the signature names more than one version"));
      named = field.substr(kField.size());
    }
    if (end == std::string_view::npos) break;
    // Two separators in a row give an empty field, which does not start with "version:" and is
    // passed over.
    rest.remove_prefix(end + 1);
  }
  if (!named)
    return std::unexpected(
        fmt::format("the signature does not name the version it signs (its trusted comment needs "
                    "\"version:{}\")",
                    version));
  // Compared as text, not by version rules: "1.2.0" and "1.2.0+build" differ here.
  if (*named != version)
    return std::unexpected(fmt::format(
        "the signature is for version {}, not for the offered version {}", *named, version));
  return {};
}

MinisignStreamVerifier::MinisignStreamVerifier(const MinisignPublicKey& key,
                                               const MinisignSignature& signature)
    : key_(key), signature_(signature), hash_(EVP_MD_CTX_new()) {
  auto* ctx = static_cast<EVP_MD_CTX*>(hash_);
  // A constructor has no result to return, so a failure is remembered and reported by finish().
  // Hashing starts even for a signature that is not prehashed, which finish() then refuses.
  failed_ = ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_blake2b512(), nullptr) != 1;
}

MinisignStreamVerifier::~MinisignStreamVerifier() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(hash_));
}

void MinisignStreamVerifier::update(std::string_view bytes) {
  // Once an update has failed the hash is incomplete, so later bytes are dropped and the failure
  // stays set until finish().
  if (failed_) return;
  failed_ = EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(hash_), bytes.data(), bytes.size()) != 1;
}

// Call it once, after the last update(). The trusted comment is not checked here;
// read_minisign_signature has done that for the signatures it returns.
std::expected<void, std::string> MinisignStreamVerifier::finish() {
  if (!signature_.prehashed)
    return std::unexpected(std::string(
        "the signature is in minisign's legacy form, which signs the whole file at once; sign "
        "the release with minisign's default (prehashed) form"));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (failed_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(hash_), digest, &size) != 1)
    return std::unexpected(std::string("BLAKE2b-512 is not available"));
  // A later update() does nothing, and a second finish() returns an error instead of reading a
  // finalized hash.
  failed_ = true;  // the state is spent
  if (!ed25519_verify(key_.key, signature_.signature.data(),
                      std::string_view(reinterpret_cast<const char*>(digest), size)))
    return std::unexpected(kNoMatch);
  return {};
}

}  // namespace tabrelle::updater
