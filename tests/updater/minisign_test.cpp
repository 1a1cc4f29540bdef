#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "updater/minisign_signer.h"

namespace tabrelle::updater {
namespace {

using testing::MinisignSigner;

const std::string kPackage =
    "\x7f"
    "ELF the new program bytes";

MinisignPublicKey key_of(const MinisignSigner& signer) {
  auto key = decode_minisign_public_key(signer.public_key_base64());
  EXPECT_TRUE(key) << key.error();
  return *key;
}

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
  tampered.back() ^= 1;
  std::string forged_comment = signer.sign(kPackage);
  forged_comment.replace(forged_comment.find("file:tabrelle"), 13, "file:tabrellX");

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    std::string error;
  };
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

TEST(Minisign, ReadsThePublicKeyTextAndItsKeyId) {
  MinisignSigner signer;
  auto key = parse_minisign_public_key(signer.public_key_text());
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key_id_text(key->key_id), "0807060504030201");
  EXPECT_FALSE(parse_minisign_public_key("untrusted comment: x\nnot base64!\n"));
  EXPECT_FALSE(decode_minisign_public_key("bm90IGEga2V5"));  // "not a key"
}

}  // namespace
}  // namespace tabrelle::updater
