/*
 * The constructor makes the key pair, and the public methods wrap its raw bytes in text lines that
 * a verifier can read. A signature file carries two signatures: one over the data or its hash, and
 * one over the first signature joined with the trusted comment. The results of the OpenSSL calls
 * are not checked.
 */
#pragma once
// Test-only minisign signer: a fresh Ed25519 key pair per instance (OpenSSL)
// that writes public keys and signatures in minisign's text format.
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/base64.h"

namespace tabrelle::testing {

class MinisignSigner {
 public:
  // The id is chosen by the caller and not derived from the key, so two default signers share an
  // id while their keys differ.
  explicit MinisignSigner(std::array<std::uint8_t, 8> key_id = {1, 2, 3, 4, 5, 6, 7, 8})
      : key_id_(key_id) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    // Starts as null so that keygen allocates the key, which key_ then takes over.
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    key_.reset(key);
  }

  // The two-line public-key text, and its base64 (the configuration's form).
  std::string public_key_text() const {
    std::array<std::uint8_t, 32> raw{};
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &size);
    // 2 + 8 + 32 = 42 bytes: the algorithm mark, the key id and the raw key.
    std::string bytes = "Ed" + id_bytes() + std::string(raw.begin(), raw.end());
    return "untrusted comment: minisign public key\n" + base64::encode(bytes) + "\n";
  }
  std::string public_key_base64() const { return base64::encode(public_key_text()); }

  // A signature file over `data`; prehashed ("ED") unless `legacy` ("Ed").
  std::string sign(std::string_view data, bool legacy = false,
                   std::string trusted_comment = "timestamp:1760969007\tfile:tabrelle") const {
    // The default form signs the 64-byte hash, the legacy form the data itself.
    const std::string message = legacy ? std::string(data) : blake2b(data);
    const std::string signature = raw_sign(message);
    // Covers the comment without its "trusted comment: " label, so neither the comment nor the
    // first signature can be exchanged alone.
    const std::string global = raw_sign(signature + trusted_comment);
    return "untrusted comment: signature from minisign secret key\n" +
           base64::encode((legacy ? "Ed" : "ED") + id_bytes() + signature) +
           "\ntrusted comment: " + trusted_comment + "\n" + base64::encode(global) + "\n";
  }

 private:
  struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  };

  std::string id_bytes() const { return std::string(key_id_.begin(), key_id_.end()); }

  std::string raw_sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[64];
    std::size_t size = sizeof out;
    // The digest argument is null because Ed25519 hashes internally; OpenSSL offers it only
    // through the one-shot EVP_DigestSign.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(ctx, out, &size, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<const char*>(out), size);
  }

  static std::string blake2b(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), out, &size, EVP_blake2b512(), nullptr);
    return std::string(reinterpret_cast<const char*>(out), size);
  }

  std::array<std::uint8_t, 8> key_id_;
  // Sole owner of the key, which also makes the signer impossible to copy.
  std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace tabrelle::testing
