/*
 * Seals and opens strings under temporary homes, so that each test controls which key file exists.
 * The tests cover the round trip, values that must not open, and a key file of the wrong form,
 * which has to survive a failed call.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include <fstream>

#include "configuration/test_database.h"

namespace tabrelle::platform {
namespace {

TEST(DataProtection, RoundTripsAndMarksValues) {
  testing::TempHome home;
  // The explicit length of 8 keeps the leading zero byte, where a plain C string would end at
  // once.
  for (const std::string plain :
       {std::string("x"), std::string("a longer secret ☃"), std::string("\0binary\xff", 8)}) {
    auto sealed = protect(plain);
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_TRUE(is_protected(*sealed));
    // A one-letter plaintext can turn up in the sealed text by chance, so only the long one is
    // searched for.
    if (plain.size() > 8) EXPECT_EQ(sealed->find(plain), std::string::npos);
    auto back = unprotect(*sealed);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, plain);
  }
  EXPECT_NE(*protect("same"), *protect("same")) << "each value needs its own nonce";
  EXPECT_EQ(*protect_if_not_empty(""), "");
  EXPECT_EQ(*unprotect_if_marked("plain old value"), "plain old value");
}

TEST(DataProtection, RefusesTamperedValuesAndAnotherUsersKey) {
  std::string sealed;
  {
    testing::TempHome home;
    sealed = *protect("secret");
    std::string tampered = sealed;
    // Swaps in a letter that surely differs: 'A' becomes 'B', anything else becomes 'A'.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(unprotect(tampered));
    EXPECT_FALSE(unprotect(std::string(kProtectedPrefix) + "not base64!"));
    EXPECT_FALSE(unprotect(std::string(kProtectedPrefix) + "AAAA"));
  }
  testing::TempHome other_user;
  EXPECT_FALSE(unprotect(sealed)) << "no key file: nothing can be decrypted";
  // Sealing makes a key in the new home, so the next failure comes from a wrong key, not a missing
  // one.
  ASSERT_TRUE(protect("creates a key"));
  EXPECT_FALSE(unprotect(sealed)) << "a different key must not open the value";
}

TEST(DataProtection, DamagedKeyFileIsNotReplaced) {
  testing::TempHome home;
  auto path = data_protection_key_path();
  ASSERT_TRUE(path);
  std::filesystem::create_directories(path->parent_path());
  std::ofstream(*path) << "short";
  EXPECT_FALSE(protect("secret"));
  std::ifstream in(*path);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "short");
}

}  // namespace
}  // namespace tabrelle::platform
