/*
 * Turns the stored settings into one provider and credential pair. A recognised explicit choice is
 * tried alone, and its failure is returned with a text specific to it. Other values of the choice,
 * unknown names included, lead to the search at the end, where the first usable credential wins.
 */
#include "engine/provider_config/credential_resolution.h"

#include <fmt/format.h>

#include "auth/codex_tokens.h"
#include "configuration/settings_store.h"

namespace tabrelle::provider_config {

std::expected<llm::ProviderCredential, std::string> resolve_provider_credential(AppHandle& app) {
  AppState& state = app.state();
  const std::string choice = read_api_choice(state).setting_value;

  // An explicit choice never falls back to another credential.
  if (choice == "claude") {
    std::string key = read_api_key(state).setting_value;
    if (key.empty())
      return std::unexpected("Anthropic API key not configured. Add one in Settings.");
    return llm::ProviderCredential{llm::LlmProvider::Claude, std::move(key)};
  }
  if (choice == "claude-subscription") {
    std::string token = read_subscription_token(state).setting_value;
    if (token.empty())
      return std::unexpected(
          "Claude OAuth token not configured. Run `claude setup-token` and paste it in Settings.");
    return llm::ProviderCredential{llm::LlmProvider::Claude, std::move(token)};
  }
  // The error of the token lookup is kept behind a prefix, so the user sees why the sign-in could
  // not be used.
  if (choice == "openai-codex") {
    auto access = auth::valid_codex_access_token(state);
    if (!access)
      return std::unexpected(fmt::format("ChatGPT subscription auth: {}", access.error()));
    return llm::ProviderCredential{llm::LlmProvider::Codex, std::move(access->first)};
  }

  // No choice: the first configured credential.
  if (auth::load_codex_tokens(state)) {
    // Stored tokens alone are not enough, as they may fail to give a valid access token. Unlike in
    // the explicit case, that error is dropped and the search goes on to the Claude credentials.
    if (auto access = auth::valid_codex_access_token(state))
      return llm::ProviderCredential{llm::LlmProvider::Codex, std::move(access->first)};
  }
  // The subscription token is looked at before the API key, so it wins when both are stored.
  if (std::string token = read_subscription_token(state).setting_value; !token.empty())
    return llm::ProviderCredential{llm::LlmProvider::Claude, std::move(token)};
  if (std::string key = read_api_key(state).setting_value; !key.empty())
    return llm::ProviderCredential{llm::LlmProvider::Claude, std::move(key)};
  return std::unexpected(
      "No LLM credential configured. Open Settings and connect either Claude (API key or "
      "subscription) or ChatGPT (subscription).");
}

}  // namespace tabrelle::provider_config
