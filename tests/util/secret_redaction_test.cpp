#include "util/secret_redaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabrelle::redaction {
namespace {

class SecretRedaction : public ::testing::Test {
 protected:
  void SetUp() override {
    forget_secrets_for_tests();
    remember_secret("sk-ant-api03-STOREDKEY");
    remember_secret("rt_STOREDREFRESH_123");
    remember_secret("short");  // under 8 bytes: never remembered
  }
  void TearDown() override { forget_secrets_for_tests(); }
};

TEST_F(SecretRedaction, Texts) {
  struct Case {
    std::string text;
    std::string redacted;
  };
  const std::vector<Case> cases = {
      // Remembered values, wherever they appear.
      {R"(Claude API error 401 Unauthorized: {"error":{"message":"invalid x-api-key sk-ant-api03-STOREDKEY"}})",
       R"(Claude API error 401 Unauthorized: {"error":{"message":"invalid x-api-key [redacted]"}})"},
      {"token rt_STOREDREFRESH_123 expired; rt_STOREDREFRESH_123 again",
       "token [redacted] expired; [redacted] again"},
      {"a short word stays", "a short word stays"},
      // Token members by name, also in bodies that do not parse.
      {R"({"access_token" : "a\"b", "id_token":"x","refresh_token":"y","scope":"s"})",
       R"({"access_token" : "[redacted]", "id_token":"[redacted]","refresh_token":"[redacted]","scope":"s"})"},
      {R"({"access_token":"cut off)", R"({"access_token":"[redacted])"},
      {R"({"access_token":5})", R"({"access_token":5})"},
      {R"({"api_key":"new-key-value","authorization":"Basic abc"})",
       R"({"api_key":"[redacted]","authorization":"[redacted]"})"},
      // Form fields and query items, not a name that merely ends the same way.
      {"grant_type=refresh_token&refresh_token=abc.def&client_id=app",
       "grant_type=refresh_token&refresh_token=[redacted]&client_id=app"},
      {"http://localhost/cb?access_token=tok1&x=1 done",
       "http://localhost/cb?access_token=[redacted]&x=1 done"},
      {"my_refresh_token=keep", "my_refresh_token=keep"},
      // Bearer credentials echoed from a request's headers.
      {"received Authorization: Bearer eyJhbGciOi.x.y, rejected",
       "received Authorization: Bearer [redacted], rejected"},
      {"bearer abc and BEARER def", "bearer [redacted] and BEARER [redacted]"},
      {"no secrets here", "no secrets here"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.text), c.redacted) << c.text;
}

TEST_F(SecretRedaction, EscapedFormsOfARememberedSecret) {
  remember_secret("rt-a/b\"c\\d");
  struct Case {
    std::string text;
    std::string redacted;
  };
  const std::vector<Case> cases = {
      {R"({"error":"invalid_grant","error_description":"rt_STOREDREFRESH\u005f123 is revoked"})",
       R"({"error":"invalid_grant","error_description":"[redacted] is revoked"})"},
      {R"(token sk\u002Dant\u002dapi03\u002DSTOREDKEY)", "token [redacted]"},
      {R"(every character \u0073\u006B\u002d\u0061\u006e\u0074-api03-STOREDKEY.)",
       "every character [redacted]."},
      {R"("rt\u002da\/b\"c\\d")", R"("[redacted]")"},
      {R"(rt-a\/b\u0022c\u005cd and rt-a/b"c\d)", "[redacted] and [redacted]"},
      // An escape of another character, or one cut short, is not the secret.
      {R"(sk\u002Eant-api03-STOREDKEY)", R"(sk\u002Eant-api03-STOREDKEY)"},
      {R"(rt_STOREDREFRESH_12\u003)", R"(rt_STOREDREFRESH_12\u003)"},
      {R"(\n\u0000\ plain text \)", R"(\n\u0000\ plain text \)"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.text), c.redacted) << c.text;
}

TEST_F(SecretRedaction, ALongerSecretContainingAnotherIsRedactedWhole) {
  remember_secret("abcdefgh");
  remember_secret("abcdefgh-and-more");
  EXPECT_EQ(redact_secrets("x abcdefgh-and-more y abcdefgh"), "x [redacted] y [redacted]");
}

TEST_F(SecretRedaction, ARunOfBackslashesCostsNoMoreThanItsLength) {
  // Each backslash of the secret may be literal or begin an escape in the
  // text: trying every reading of a long run would take hours.
  const std::string secret = std::string(30, '\\') + "x";
  remember_secret(secret);
  const std::string run(60, '\\');
  struct Case {
    std::string text;
    std::string redacted;
  };
  const std::vector<Case> cases = {
      {run + "y", run + "y"},
      {"[" + run + "x]", "[" + std::string(30, '\\') + "[redacted]]"},
      // Written as JSON writes it: every backslash escaped.
      {R"({"detail":")" + run + R"(\u0078"})", R"({"detail":"[redacted]"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.text), c.redacted) << c.text;
}

}  // namespace
}  // namespace tabrelle::redaction
