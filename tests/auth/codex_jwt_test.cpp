/*
 * Checks how the ChatGPT account id is read out of an access token. One table of hand-made tokens
 * runs through two readers: one that explains its failure in words and one that just gives no
 * value. Both must agree on each row, so a new row tests the two at once.
 */
#include "auth/codex_jwt.h"

#include <gtest/gtest.h>

#include "util/base64.h"

namespace tabrelle::auth {
namespace {

// Encodes a JSON text as a JWT segment: the URL-safe Base64 alphabet without "=" padding. The
// padding row adds a "=" by hand and the bad alphabet row uses "+", and both must fail in
// decoding, before any JSON is read.
std::string seg(const std::string& json) {
  return base64::encode_url_no_pad(json);
}

TEST(CodexJwtTest, AccountIdReadingTable) {
  // The extra member "x" shows that unknown members of the claim are tolerated.
  const std::string ok_payload =
      seg(R"({"https://api.openai.com/auth":{"chatgpt_account_id":"acct-7","x":1}})");
  // A repeated claim is accepted and its last value counts, while a repeated account id inside the
  // claim is an error. The same name outside the claim, or nested deeper in it, does not count as
  // a repeat. An empty and a null id both give the "sign in again" error, but a number is a wrong
  // shape.
  struct Case {
    const char* name;
    std::string token;
    std::string expected;  // an account id, or the start of the error text
    bool ok;
  } cases[] = {
      {"three segments", "h." + ok_payload + ".sig", "acct-7", true},
      {"two segments", "h." + ok_payload, "acct-7", true},
      {"no dot", "abc", "ChatGPT access token is not a valid JWT", false},
      {"ends in its first dot", "abc.", "ChatGPT access token payload was not JSON: ", false},
      {"padding", "h." + ok_payload + "=.s",
       "Could not decode ChatGPT access token payload: ", false},
      {"bad alphabet", "h.ab+c.s", "Could not decode ChatGPT access token payload: ", false},
      {"payload not an object", "h." + seg("[1]") + ".s",
       "ChatGPT access token missing `https://api.openai.com/auth` claim (re-sign in)", false},
      {"claim missing", "h." + seg(R"({"sub":"x"})") + ".s",
       "ChatGPT access token missing `https://api.openai.com/auth` claim (re-sign in)", false},
      {"claim is a string", "h." + seg(R"({"https://api.openai.com/auth":"x"})") + ".s",
       "ChatGPT access token had unexpected `https://api.openai.com/auth` shape: ", false},
      {"claim is null", "h." + seg(R"({"https://api.openai.com/auth":null})") + ".s",
       "ChatGPT access token had unexpected `https://api.openai.com/auth` shape: ", false},
      {"account id is a number",
       "h." + seg(R"({"https://api.openai.com/auth":{"chatgpt_account_id":5}})") + ".s",
       "ChatGPT access token had unexpected `https://api.openai.com/auth` shape: ", false},
      {"account id given twice",
       "h." +
           seg(R"({"https://api.openai.com/auth":{"chatgpt_account_id":"a","chatgpt_account_id":"b"}})") +
           ".s",
       "ChatGPT access token had unexpected `https://api.openai.com/auth` shape: duplicate field "
       "`chatgpt_account_id`",
       false},
      {"claim given twice, the last one counts",
       "h." +
           seg(R"({"https://api.openai.com/auth":{"chatgpt_account_id":"a"},)"
               R"("https://api.openai.com/auth":{"chatgpt_account_id":"b"}})") +
           ".s",
       "b", true},
      {"the same name outside the claim is no duplicate",
       "h." +
           seg(R"({"chatgpt_account_id":"x","https://api.openai.com/auth":)"
               R"({"chatgpt_account_id":"acct-9","o":{"chatgpt_account_id":"y"}}})") +
           ".s",
       "acct-9", true},
      {"account id empty",
       "h." + seg(R"({"https://api.openai.com/auth":{"chatgpt_account_id":""}})") + ".s",
       "ChatGPT access token missing chatgpt_account_id; please sign in again", false},
      {"account id null",
       "h." + seg(R"({"https://api.openai.com/auth":{"chatgpt_account_id":null}})") + ".s",
       "ChatGPT access token missing chatgpt_account_id; please sign in again", false},
  };
  for (const auto& c : cases) {
    auto result = account_id_from_access_token(c.token);
    auto quiet = account_id_from_jwt(c.token);
    if (c.ok) {
      // The ASSERT stops the test here, since reading the value of a failed result below would be
      // invalid.
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
      EXPECT_EQ(*result, c.expected) << c.name;
      EXPECT_EQ(quiet.value_or(""), c.expected) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      // Just the start is compared, because several messages go on with details of the parse or
      // decode failure.
      EXPECT_TRUE(result.error().starts_with(c.expected)) << c.name << ": " << result.error();
      EXPECT_FALSE(quiet.has_value()) << c.name;
    }
  }
}

}  // namespace
}  // namespace tabrelle::auth
