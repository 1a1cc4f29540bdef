#include "engine/provider_config/credential_resolution.h"

#include <gtest/gtest.h>

#include "auth/codex_tokens.h"
#include "configuration/test_database.h"
#include "util/scripted_http_server.h"

namespace tabrelle::provider_config {
namespace {

using llm::LlmProvider;
using llm::ProviderCredential;
using tabrelle::testing::ScriptedHttpServer;
using tabrelle::testing::ScriptStep;

constexpr std::int64_t kNow = 1'800'000'000'000;

class CredentialResolution : public tabrelle::testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    auth::set_clock_for_tests([] { return kNow; });
    // Every refresh attempt is refused.
    refusing_ = std::make_unique<ScriptedHttpServer>(std::vector<ScriptStep>{
        {ScriptedHttpServer::head(400, "Bad Request") + "{\"error\":\"invalid_grant\"}"}});
    auth::set_auth_base_for_tests(refusing_->base_url());
  }
  void TearDown() override {
    auth::set_clock_for_tests(nullptr);
    auth::set_auth_base_for_tests("");
  }
  std::unique_ptr<ScriptedHttpServer> refusing_;
};

TEST_F(CredentialResolution, ChoiceAndFallThroughTable) {
  enum Codex { None, Valid, Expired };
  const std::string no_credential =
      "No LLM credential configured. Open Settings and connect either Claude (API key or "
      "subscription) or "
      "ChatGPT (subscription).";
  const std::string refresh_failure =
      "ChatGPT session expired and refresh failed: OpenAI token refresh failed (400): "
      "{\"error\":\"invalid_grant\"}. Please sign in again.";
  struct Case {
    const char* name;
    const char* choice;
    const char* api_key;
    const char* oauth;
    Codex codex;
    std::expected<ProviderCredential, std::string> expected;
  } cases[] = {
      {"claude with key", "claude", "sk-key", "tok", Valid,
       ProviderCredential{LlmProvider::Claude, "sk-key"}},
      {"claude without key never falls back", "claude", "", "tok", Valid,
       std::unexpected("Anthropic API key not configured. Add one in Settings.")},
      {"subscription", "claude-subscription", "sk-key", "tok", None,
       ProviderCredential{LlmProvider::Claude, "tok"}},
      {"subscription missing", "claude-subscription", "sk-key", "", Valid,
       std::unexpected("Claude OAuth token not configured. Run `claude setup-token` and paste it "
                       "in Settings.")},
      {"codex valid", "openai-codex", "sk-key", "tok", Valid,
       ProviderCredential{LlmProvider::Codex, "access"}},
      {"codex not signed in", "openai-codex", "sk-key", "tok", None,
       std::unexpected(
           "ChatGPT subscription auth: Not signed in to ChatGPT. Open Settings \u2192 ChatGPT "
           "(Subscription) and sign in.")},
      {"codex refresh fails", "openai-codex", "sk-key", "tok", Expired,
       std::unexpected("ChatGPT subscription auth: " + refresh_failure)},
      {"proxy prefers codex", "proxy", "sk-key", "tok", Valid,
       ProviderCredential{LlmProvider::Codex, "access"}},
      {"proxy, codex refresh fails, subscription next", "proxy", "sk-key", "tok", Expired,
       ProviderCredential{LlmProvider::Claude, "tok"}},
      {"empty choice, subscription before key", "", "sk-key", "tok", None,
       ProviderCredential{LlmProvider::Claude, "tok"}},
      {"unknown choice, key last", "Claude", "sk-key", "", None,
       ProviderCredential{LlmProvider::Claude, "sk-key"}},
      {"spaces count as configured", "proxy", "   ", "", None,
       ProviderCredential{LlmProvider::Claude, "   "}},
      {"nothing configured", "proxy", "", "", None, std::unexpected(no_credential)},
      {"expired codex only", "proxy", "", "", Expired, std::unexpected(no_credential)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_setting(state_, "api_choice", c.choice));
    ASSERT_TRUE(write_setting(state_, "api_key_claude", c.api_key));
    ASSERT_TRUE(write_setting(state_, "api_key_claude_oauth", c.oauth));
    if (c.codex == None) {
      ASSERT_TRUE(clear_codex_tokens(state_));
    } else {
      ASSERT_TRUE(save_codex_tokens(
          state_, {"access", "refresh", c.codex == Valid ? kNow + 600'000 : kNow - 1, "acct"}));
    }
    auto result = resolve_provider_credential(app_);
    EXPECT_EQ(result, c.expected) << c.name << ": "
                                  << (result ? result->credential : result.error());
  }
}

}  // namespace
}  // namespace tabrelle::provider_config
