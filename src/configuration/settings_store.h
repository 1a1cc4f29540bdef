#pragma once
// Store operations over the settings: each takes the AppState lock once, for
// exactly its own statements.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "configuration/settings.h"
#include "configuration/state.h"

namespace tabrelle {

// The stored ChatGPT sign-in values; `expires_ms` is milliseconds since the
// Unix epoch.
struct CodexTokenSet {
  std::string access;
  std::string refresh;
  std::int64_t expires_ms = 0;
  std::string account_id;
};

// The four Codex token keys as stored texts (each empty when missing); whether
// they form a usable set is for the caller to decide.
struct StoredCodexTokens {
  std::string access;
  std::string refresh;
  std::string expires_ms;
  std::string account_id;
};

inline constexpr std::string_view kCodexAccessKey = "openai_codex_access";
inline constexpr std::string_view kCodexRefreshKey = "openai_codex_refresh";
inline constexpr std::string_view kCodexExpiresKey = "openai_codex_expires_ms";
inline constexpr std::string_view kCodexAccountKey = "openai_codex_account_id";

Setting read_setting(AppState& state, std::string_view key);
std::expected<void, std::string> write_setting(AppState& state, std::string_view key,
                                               std::string_view value);

Setting read_api_choice(AppState& state);
Setting read_api_key(AppState& state);
Setting read_subscription_token(AppState& state);

std::string read_user_id(AppState& state);
std::expected<void, std::string> write_user_id(AppState& state, std::string_view user_id);
std::expected<void, std::string> clear_user_id(AppState& state);

// Writes the four keys under one lock hold; the first failure ends the write
// ("Failed to persist {key}: {error}") and leaves the keys before it written.
std::expected<void, std::string> save_codex_tokens(AppState& state, const CodexTokenSet& tokens);
StoredCodexTokens read_codex_tokens(AppState& state);
// Stores the empty text under the four keys.
std::expected<void, std::string> clear_codex_tokens(AppState& state);

}  // namespace tabrelle
