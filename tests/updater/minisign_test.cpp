/*
 * Signs sample bytes with keys made on the spot and gives the results to the verifier, both as a
 * single call and as separate steps: read the signature, check the version it names, then feed the
 * package in pieces. Reading a signature already checks its trusted comment, while a mismatch with
 * the package shows only once the bytes are there. Failures are compared by their full error text,
 * so rewording a message means changing these tables too.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "updater/minisign_signer.h"

namespace tabrelle::updater {
namespace {

using testing::MinisignSigner;

// Two literals, because in one the E would be read as a further hex digit of the \x7f escape.
const std::string kPackage =
    "\x7f"
    "ELF the new program bytes";

// Takes the configured key's route: base64 around the two-line text, which in turn holds the
// base64 key line.
MinisignPublicKey key_of(const MinisignSigner& signer) {
  auto key = decode_minisign_public_key(signer.public_key_base64());
  EXPECT_TRUE(key) << key.error();
  return *key;
}

// The mark in the signature line, "ED" or "Ed", tells the verifier whether the hash or the data
// was signed.
TEST(Minisign, VerifiesPrehashedAndLegacySignatures) {
  MinisignSigner signer;
  const auto key = key_of(signer);
  EXPECT_TRUE(verify_minisign(key, signer.sign(kPackage), kPackage));
  EXPECT_TRUE(verify_minisign(key, signer.sign(kPackage, /*legacy=*/true), kPackage));
}

TEST(Minisign, RefusesWhatDoesNotVerify) {
  MinisignSigner signer;
  MinisignSigner other_key_same_id;  // same key id, different key
  MinisignSigner other_id({9, 9, 9, 9, 9, 9, 9, 9});
  const auto key = key_of(signer);

  std::string tampered = kPackage;
  // Flips the lowest bit of the last byte, 's' to 'r', so the length stays the same.
  tampered.back() ^= 1;
  std::string forged_comment = signer.sign(kPackage);
  // Both texts are 13 characters long, so only the last letter of the signed comment changes and
  // the file keeps its layout.
  forged_comment.replace(forged_comment.find("file:tabrelle"), 13, "file:tabrellX");

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    std::string error;
  };
  // Key ids are printed from the last byte to the first, so 1 to 8 reads 0807060504030201. A
  // signature by another key with the same id fails for the package and for the comment alike;
  // verify_minisign reports the package.
  const Case cases[] = {
      {"tampered bytes", signer.sign(kPackage), tampered,
       "the signature does not match the package"},
      {"other key, same id", other_key_same_id.sign(kPackage), kPackage,
       "the signature does not match the package"},
      {"other key id", other_id.sign(kPackage), kPackage,
       "the signature was made with key 0909090909090909, not with key 0807060504030201"},
      {"altered trusted comment", forged_comment, kPackage,
       "the signature's trusted comment does not verify"},
      {"not a signature", "hello", kPackage, "the signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    auto verified = verify_minisign(key, c.signature, c.data);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), c.error) << c.name;
  }
}

TEST(Minisign, TheTrustedCommentNamesTheSignedVersion) {
  MinisignSigner signer;
  const auto key = key_of(signer);
  // A version counts only where a field begins with "version:". In "myversion:0.2.0 version:" the
  // first field is therefore passed over, and the second names an empty version, which is an error
  // of its own.
  struct Case {
    std::string comment;
    std::string error;  // empty: it names 0.2.0
  } cases[] = {
      {"timestamp:1760969007\tfile:tabrelle version:0.2.0", ""},
      {"version:0.2.0", ""},
      {"version:0.1.9", "the signature is for version 0.1.9, not for the offered version 0.2.0"},
      {"version:0.2.0-rc.1",
       "the signature is for version 0.2.0-rc.1, not for the offered version 0.2.0"},
      {"myversion:0.2.0 version:",
       "the signature is for version , not for the offered version 0.2.0"},
      {"version:0.2.0 version:0.1.0", "the signature names more than one version"},
      {"timestamp:1760969007\tfile:tabrelle",
       "the signature does not name the version it signs (its trusted comment needs "
       "\"version:0.2.0\")"},
  };
  for (const auto& c : cases) {
    // The comments are signed as they stand, so reading succeeds even for the bad ones and the
    // refusal has to come from the version check.
    auto signature = read_minisign_signature(key, signer.sign(kPackage, false, c.comment));
    ASSERT_TRUE(signature) << signature.error();
    auto checked = check_signed_version(*signature, "0.2.0");
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.comment << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.comment;
      EXPECT_EQ(checked.error(), c.error) << c.comment;
    }
  }
  // A comment altered after signing is not read at all.
  std::string forged = signer.sign(kPackage, false, "version:0.1.0");
  forged.replace(forged.find("version:0.1.0"), 13, "version:0.2.0");
  auto refused = read_minisign_signature(key, forged);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the signature's trusted comment does not verify");
}

TEST(Minisign, VerifiesBytesThatArriveInPieces) {
  MinisignSigner signer;
  const auto key = key_of(signer);
  // In steps of 4,096 bytes this makes 24 full pieces and a last one of 1,696, so the short final
  // piece is covered as well.
  const std::string package(100'000, 'p');
  auto signature = read_minisign_signature(key, signer.sign(package));
  ASSERT_TRUE(signature) << signature.error();
  const auto verify = [&](const std::string& bytes) {
    // A new verifier for each run, since it gathers the bytes of one package until finish gives
    // the verdict.
    MinisignStreamVerifier verifier(key, *signature);
    for (std::size_t at = 0; at < bytes.size(); at += 4096)
      verifier.update(std::string_view(bytes).substr(at, 4096));
    return verifier.finish();
  };
  EXPECT_TRUE(verify(package));
  // One extra byte lengthens only the last piece, so the mismatch can be known no earlier than
  // finish.
  auto tampered = verify(package + "x");
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error(), "the signature does not match the package");
}

TEST(Minisign, ReadsThePublicKeyTextAndItsKeyId) {
  MinisignSigner signer;
  auto key = parse_minisign_public_key(signer.public_key_text());
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key_id_text(key->key_id), "0807060504030201");
  EXPECT_FALSE(parse_minisign_public_key("untrusted comment: x\nnot base64!\n"));
  // Valid base64 this time, so the refusal comes from the decoded text, not from the decoding.
  EXPECT_FALSE(decode_minisign_public_key("bm90IGEga2V5"));  // "not a key"
}

}  // namespace
}  // namespace tabrelle::updater
