/*
 * Checks the stored ChatGPT token set: how it is loaded, reported, cleared and refreshed. The
 * fixture writes the four settings as raw text, holds the clock at a chosen time and points the
 * refresh at a local scripted server. A typical test stores a set, asks for a valid access token,
 * then looks at the answer, the requests the server saw and the settings left behind. The last
 * test covers the response parser alone and needs neither database nor server.
 */
#include "auth/codex_tokens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "configuration/call_command.h"
#include "configuration/test_database.h"
#include "engine/llm_providers/stream_test_support.h"
#include "util/log.h"
#include "util/scripted_http_server.h"

namespace tabrelle::auth {
namespace {

using tabrelle::testing::ScriptedHttpServer;
using tabrelle::testing::ScriptStep;

// Milliseconds since 1970, like the stored expiry; the refresh response counts in seconds instead.
constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Tests move time by assigning now_ and get their endpoint from token_endpoint(). The clock and
// the endpoint address are set through free functions outside the fixture, so TearDown() has to
// reset them or they would reach later tests.
class CodexTokens : public tabrelle::testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // The lambda reads now_ at each call, so a test can change the time halfway through.
    set_clock_for_tests([this] { return now_; });
  }
  void TearDown() override {
    // The clock lambda holds a pointer to this fixture, which is about to be destroyed.
    set_clock_for_tests(nullptr);
    set_auth_base_for_tests("");
  }
  // Takes the expiry as text so that a test can store values that are not numbers. A failed
  // ASSERT_TRUE leaves just this helper, and the calling test runs on.
  void store(const std::string& access, const std::string& refresh, const std::string& expires,
             const std::string& account) {
    for (auto [key, value] :
         {std::pair{kCodexAccessKey, access}, std::pair{kCodexRefreshKey, refresh},
          std::pair{kCodexExpiresKey, expires}, std::pair{kCodexAccountKey, account}})
      ASSERT_TRUE(write_setting(state_, key, value));
  }
  // A fake token endpoint answering every request with `status` and `body`.
  std::unique_ptr<ScriptedHttpServer> token_endpoint(int status, const std::string& body) {
    auto server = std::make_unique<ScriptedHttpServer>(std::vector<ScriptStep>{
        {ScriptedHttpServer::head(status, "X", "Content-Type: application/json\r\n") + body}});
    // The address belongs to the returned server, so the caller has to keep that pointer for as
    // long as requests are expected.
    set_auth_base_for_tests(server->base_url());
    return server;
  }
  std::int64_t now_ = kNow;
};

// An expiry that cannot be read does not make the set incomplete: it loads as 0, which counts as
// long past. That covers letters, a lone "-", a leading space and 99999999999999999999, which does
// not fit in 64 bits. An empty access token, refresh token or account id, in contrast, means there
// is no set at all.
TEST_F(CodexTokens, LoadJudgesCompletenessAndReadsExpiryLeniently) {
  struct Case {
    const char* access;
    const char* refresh;
    const char* expires;
    const char* account;
    bool loaded;
    std::int64_t expires_ms;
  } cases[] = {
      {"a", "r", "1800000000000", "acct", true, 1800000000000},
      {"a", "r", "-5", "acct", true, -5},
      {"a", "r", "+42", "acct", true, 42},
      {"a", "r", "letters", "acct", true, 0},
      {"a", "r", "", "acct", true, 0},
      {"a", "r", "-", "acct", true, 0},
      {"a", "r", "99999999999999999999", "acct", true, 0},
      {"a", "r", " 5", "acct", true, 0},
      {"a", "r", "5", "", false, 0},
      {"", "r", "5", "acct", false, 0},
      {"a", "", "5", "acct", false, 0},
  };
  for (const auto& c : cases) {
    // All four settings are overwritten, so nothing carries over from the row before.
    store(c.access, c.refresh, c.expires, c.account);
    auto tokens = load_codex_tokens(state_);
    ASSERT_EQ(tokens.has_value(), c.loaded) << c.expires << "/" << c.account;
    if (tokens) {
      EXPECT_EQ(tokens->expires_ms, c.expires_ms) << c.expires;
    }
    // The status command must judge the same stored set as load_codex_tokens() does.
    auto status = Json::parse(tabrelle::testing::call_ok(app_, "openai_codex_status").dump());
    EXPECT_EQ(status["logged_in"], c.loaded);
    if (c.loaded) {
      EXPECT_EQ(status["expires_ms"], c.expires_ms);
      EXPECT_EQ(status["account_id"], c.account);
    }
  }
}

TEST_F(CodexTokens, StatusAndLogoutAnswers) {
  auto out = tabrelle::testing::call_command(app_, "openai_codex_status");
  ASSERT_TRUE(out);
  // Comparing the raw text also fixes the member order and the explicit nulls, which a comparison
  // of parsed JSON would not.
  EXPECT_EQ(*out, R"({"logged_in":false,"account_id":null,"expires_ms":null})");
  store("a", "r", "123", "acct-1");
  EXPECT_EQ(*tabrelle::testing::call_command(app_, "openai_codex_status"),
            R"({"logged_in":true,"account_id":"acct-1","expires_ms":123})");
  ASSERT_TRUE(write_setting(state_, "api_choice", "openai-codex"));
  EXPECT_EQ(*tabrelle::testing::call_command(app_, "openai_codex_logout"),
            R"({"logged_in":false,"account_id":null,"expires_ms":null})");
  // Signing out clears the tokens but leaves the chosen provider as it was.
  EXPECT_EQ(read_setting(state_, "api_choice").setting_value, "openai-codex");
}

// Logout clears the settings one after another and stops at the first failure, without restoring
// those already cleared. The status afterwards reads as signed out, because the set is no longer
// complete.
TEST_F(CodexTokens, LogoutReportsTheKeyThatFailedAndLeavesEarlierKeysCleared) {
  store("a", "r", "123", "acct-1");
  // The trigger is created after store(), so the logout is the first write to meet it.
  // RAISE(ABORT) makes that single update fail, and its text comes back at the end of the
  // command's error.
  db([](sqlite::Connection& c) {
    ASSERT_TRUE(
        c.execute("CREATE TRIGGER refuse_expiry BEFORE UPDATE ON settings WHEN NEW.setting_key = "
                  "'openai_codex_expires_ms' BEGIN SELECT RAISE(ABORT, 'expiry refused'); END;"));
  });
  auto out = tabrelle::testing::call_command(app_, "openai_codex_logout");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Failed to persist openai_codex_expires_ms: expiry refused");
  EXPECT_EQ(*tabrelle::testing::call_command(app_, "openai_codex_status"),
            R"({"logged_in":false,"account_id":null,"expires_ms":null})");
}

// The margin is exact: with 60,000 ms left the stored token is returned, with 59,999 ms left it is
// refreshed.
TEST_F(CodexTokens, RefreshOnlyWhenLessThanAMinuteIsLeft) {
  const std::string fresh = llm::testing::access_token_for("acct-new");
  auto server =
      token_endpoint(200, R"({"access_token":")" + fresh +
                              R"(","refresh_token":"r2","expires_in":3600,"id_token":"x"})");

  store("old-access", "r1", std::to_string(kNow + 60'000), "acct-old");
  auto kept = valid_codex_access_token(state_);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->first, "old-access");
  EXPECT_EQ(kept->second, "acct-old");
  // An empty request list proves that the stored token was returned without asking the endpoint.
  EXPECT_TRUE(server->requests().empty());

  store("old-access", "r1", std::to_string(kNow + 59'999), "acct-old");
  auto renewed = valid_codex_access_token(state_);
  ASSERT_TRUE(renewed) << renewed.error();
  EXPECT_EQ(renewed->first, fresh);
  // The response has no account member, so the new id can only come from the new access token.
  EXPECT_EQ(renewed->second, "acct-new");
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_TRUE(server->requests()[0].starts_with("POST /oauth/token HTTP/1.1"));
  // The refresh sends the stored refresh token, r1. The response brings r2, which has to replace
  // it in the settings for the next refresh.
  EXPECT_EQ(server->last_body(),
            "grant_type=refresh_token&refresh_token=r1&client_id=app_Qh3tVwLr8KzPn2YdMx6sBfJc");
  auto stored = read_codex_tokens(state_);
  EXPECT_EQ(stored.access, fresh);
  EXPECT_EQ(stored.refresh, "r2");
  // expires_in is 3600 seconds, which is 3,600,000 ms added to the fixed clock.
  EXPECT_EQ(stored.expires_ms, std::to_string(kNow + 3'600'000));
  EXPECT_EQ(stored.account_id, "acct-new");
}

// In each row the refresh is tried and fails, at the HTTP status, the parse, a missing member or
// the account claim. The new values must be complete before the first setting is written, or the
// old refresh token could be lost with nothing to replace it.
TEST_F(CodexTokens, RefreshFailuresLeaveTheStoredSetUntouched) {
  const std::string fresh = llm::testing::access_token_for("acct-new");
  const std::string prefix = "ChatGPT session expired and refresh failed: ";
  // In the last row, byte 66 counts from 1 and is the closing quote of "expires_in", the string
  // that stands where a comma was needed. The redacted copy of the body is shorter or longer than
  // the original, so the position refers to the response as received.
  struct Case {
    int status;
    std::string body;
    std::string inner;
  } cases[] = {
      {400, R"({"error":"invalid_grant"})",
       R"(OpenAI token refresh failed (400): {"error":"invalid_grant"})"},
      {200, R"({"access_token":")" + fresh + R"(","expires_in":3600})",
       "Refresh response missing refresh_token"},
      {200, R"({"refresh_token":"r","expires_in":3600})", "Refresh response missing access_token"},
      {200, R"({"access_token":")" + fresh + R"(","refresh_token":"r"})",
       "Refresh response missing expires_in"},
      {200, R"({"access_token":"opaque","refresh_token":"r","expires_in":5})",
       "Refreshed token had no chatgpt_account_id claim"},
      // The token values in a body that does not parse never reach the error text.
      {200, R"({"access_token":"SECRET-A","refresh_token":"SECRET-R","expires_in":1.5})",
       R"(Refresh response was not valid JSON: invalid value: floating point for `expires_in`, expected i64 ({"access_token":"[redacted]","refresh_token":"[redacted]","expires_in":1.5}))"},
      {200, R"({"access_token":"SECRET-A","refresh_token":"SECRET-R" "expires_in":1})",
       R"(Refresh response was not valid JSON: syntax error at byte 66 of the response ({"access_token":"[redacted]","refresh_token":"[redacted]" "expires_in":1}))"},
  };
  for (const auto& c : cases) {
    auto server = token_endpoint(c.status, c.body);
    // Expiry 5 is far before kNow, so the refresh is tried in each row.
    store("old-access", "r1", "5", "acct-old");
    auto result = valid_codex_access_token(state_);
    ASSERT_FALSE(result) << c.body;
    EXPECT_EQ(result.error(), prefix + c.inner + ". Please sign in again.");
    EXPECT_EQ(result.error().find("SECRET"), std::string::npos);
    auto stored = read_codex_tokens(state_);
    EXPECT_EQ(stored.access, "old-access");
    EXPECT_EQ(stored.refresh, "r1");
    EXPECT_EQ(stored.expires_ms, "5");
    EXPECT_EQ(stored.account_id, "acct-old");
  }
}

// The body holds two tokens that need different treatment. The stored refresh token appears inside
// a free-text description, where it can be found only by its value. The other was never stored and
// sits in a nested member, where its value is unknown to the program.
TEST_F(CodexTokens, ARefusedRefreshNeitherLogsNorAnswersTheStoredToken) {
  const std::filesystem::path log_file = home_.root() / "refresh.log";
  ASSERT_TRUE(log::open_log_file(log_file));
  const std::string refresh = "rt_stored_refresh_token_value";
  auto server = token_endpoint(
      400, R"({"error":"invalid_grant","error_description":"refresh token )" + refresh +
               R"( was revoked","echo":{"refresh_token":"rt_never_stored_value"}})");
  store("old-access", refresh, "5", "acct-old");
  auto result = valid_codex_access_token(state_);
  // The log is closed before it is read, so that the whole text is in the file.
  log::close_log_file();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("refresh token [redacted] was revoked"), std::string::npos)
      << result.error();
  std::ifstream in(log_file);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Without this check an empty log would pass the searches below.
  EXPECT_NE(logged.find("OpenAI Codex refresh failed"), std::string::npos) << logged;
  for (const std::string& text : {result.error(), logged}) {
    EXPECT_EQ(text.find(refresh), std::string::npos) << text;
    EXPECT_EQ(text.find("rt_never_stored_value"), std::string::npos) << text;
  }
}

TEST_F(CodexTokens, NotSignedInAndUnreachableEndpoint) {
  // An empty account id makes the set incomplete, so the answer is "not signed in" even though a
  // refresh token is there.
  store("a", "r", "5", "");
  auto result = valid_codex_access_token(state_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Not signed in to ChatGPT. Open Settings \u2192 ChatGPT (Subscription) and sign in.");

  // The server leaves its scope before the port is used, so nothing listens there and the refresh
  // fails at the connection, not with an HTTP status.
  std::uint16_t port;
  {
    ScriptedHttpServer gone(std::vector<ScriptStep>{});
    port = gone.port();
  }
  set_auth_base_for_tests("http://127.0.0.1:" + std::to_string(port));
  store("a", "r", "5", "acct");
  result = valid_codex_access_token(state_);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with(
      "ChatGPT session expired and refresh failed: Token refresh request failed: "))
      << result.error();
}

// A huge lifetime ends at the largest 64-bit value instead of wrapping to a negative expiry. Here
// 10^17 seconds times 1000 is 10^20, above the limit of about 9.2 * 10^18, so the product is
// already kMax and adding the clock leaves it there.
TEST_F(CodexTokens, ExpiryArithmeticSaturates) {
  const std::string fresh = llm::testing::access_token_for("acct-new");
  auto server =
      token_endpoint(200, R"({"access_token":")" + fresh +
                              R"(","refresh_token":"r2","expires_in":100000000000000000})");
  store("a", "r", "0", "acct");
  ASSERT_TRUE(valid_codex_access_token(state_));
  EXPECT_EQ(read_codex_tokens(state_).expires_ms, std::to_string(kMax));

  // A stored expiry at the bottom of the range must not overflow the margin check.
  server = token_endpoint(
      200, R"({"access_token":")" + fresh + R"(","refresh_token":"r3","expires_in":-10})");
  store("a", "r", std::to_string(kMin), "acct");
  ASSERT_TRUE(valid_codex_access_token(state_));
  // A negative lifetime is accepted and stored as a time in the past: -10 seconds gives kNow -
  // 10,000.
  EXPECT_EQ(read_codex_tokens(state_).expires_ms, std::to_string(kNow - 10'000));

  // Before 1970 the clock reads 0: a stored expiry of a minute is still good.
  now_ = 0;
  store("a", "r", "60000", "acct");
  // The last endpoint is still set, so a refresh would have answered with the fresh token and not
  // with "a".
  EXPECT_EQ(valid_codex_access_token(state_)->first, "a");

  EXPECT_EQ(saturating_add(kMax, 1), kMax);
  EXPECT_EQ(saturating_add(kMin, -1), kMin);
  EXPECT_EQ(saturating_sub(kMin, 1), kMin);
  // The true result is 2^63 + 5, and kMin cannot be negated first, because its positive
  // counterpart does not fit either.
  EXPECT_EQ(saturating_sub(5, kMin), kMax);
  EXPECT_EQ(saturating_mul(kMax / 2, 1000), kMax);
  EXPECT_EQ(saturating_mul(-(kMax / 2), 1000), kMin);
}

// A null member counts as absent and unknown members are skipped, but wrong types and repeated
// top-level names are errors. A body with just an error member still parses, which leaves it to
// the caller to report. 9223372036854775808 is one above the 64-bit maximum. In "{} x" the stray x
// is the fourth byte, counted from 1.
TEST(TokenResponseTest, ParsingTable) {
  struct Case {
    const char* body;
    bool ok;
    const char* error;
  } cases[] = {
      {R"({"access_token":"a","refresh_token":null,"expires_in":-3,"other":[1]})", true, ""},
      {R"(  {"error":"bad","error_description":"why"}  )", true, ""},
      {R"({"expires_in":"3600"})", false, "invalid value: string for `expires_in`, expected i64"},
      {R"({"expires_in":9223372036854775808})", false,
       "invalid value: integer for `expires_in`, expected i64"},
      {R"({"access_token":5})", false,
       "invalid type: integer for `access_token`, expected a string"},
      {R"({"access_token":"a","access_token":"b"})", false, "duplicate field `access_token`"},
      {R"({"nested":{"access_token":"a","access_token":"b"}})", true, ""},
      {R"([1])", false, "invalid type: sequence, expected struct TokenResponse"},
      {R"({} x)", false, "syntax error at byte 4 of the response"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_token_response(c.body);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.body << (parsed ? "" : ": " + parsed.error());
    if (!c.ok) {
      EXPECT_EQ(parsed.error(), c.error) << c.body;
    }
  }
  // The table checks success and error texts; this checks that the values arrive and that an
  // absent member stays without one.
  auto parsed = parse_token_response(R"({"access_token":"a","expires_in":-3})");
  EXPECT_EQ(parsed->access_token.value_or(""), "a");
  EXPECT_EQ(parsed->expires_in.value_or(0), -3);
  EXPECT_FALSE(parsed->refresh_token.has_value());
}

}  // namespace
}  // namespace tabrelle::auth
