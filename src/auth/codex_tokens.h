#pragma once
// The stored ChatGPT sign-in: reading the token set back, renewing an access
// token that is about to run out, the token endpoint's answer, and the status
// the page is shown. Nothing is cached: every call reads the settings again.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "configuration/settings_store.h"
#include "configuration/state.h"
#include "util/json.h"

namespace tabrelle::auth {

inline constexpr std::string_view kOAuthLogTarget = "tabrelle::auth::openai_codex_oauth";
inline constexpr std::string_view kOAuthClientId = "app_Qh3tVwLr8KzPn2YdMx6sBfJc";

// A token is renewed when less than this is left of it.
inline constexpr std::int64_t kRefreshMarginMs = 60'000;

// Wall clock in milliseconds since the Unix epoch; 0 before the epoch.
std::int64_t now_millis();

// a + b and a * b clamped to the signed 64-bit range.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);
std::int64_t saturating_mul(std::int64_t a, std::int64_t b);

// The complete stored set, or nothing when the access token, refresh token or
// account id is empty. An unreadable expiry reads as 0.
std::optional<CodexTokenSet> load_codex_tokens(AppState& state);

// The stored access token and account id while at least a minute of the token
// is left; otherwise renews, saves and returns the new pair. Blocking.
std::expected<std::pair<std::string, std::string>, std::string> valid_codex_access_token(
    AppState& state);

// {"logged_in", "account_id", "expires_ms"} of the stored set, in that order.
OrderedJson codex_status(AppState& state);

// The token endpoint's JSON answer.
struct TokenResponse {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_in;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};

// Fails with a description that never quotes the body's text.
std::expected<TokenResponse, std::string> parse_token_response(std::string_view body);

// The answer of a form POST to the token endpoint.
struct TokenEndpointReply {
  int status = 0;
  std::string body;
};

enum class TokenPostStage { BuildClient, Send, ReadBody };

struct TokenPostFailure {
  TokenPostStage stage;
  std::string error;
};

// POSTs the form-encoded `fields` to the token endpoint (30 s for everything).
std::expected<TokenEndpointReply, TokenPostFailure> post_token_form(
    const std::vector<std::pair<std::string, std::string>>& fields);

std::string token_endpoint_url();

#ifdef TABRELLE_TEST_SEAMS
// Points the authentication host at a fake server ("" restores the real one).
void set_auth_base_for_tests(std::string base);
// Replaces the wall clock (an empty function restores it).
void set_clock_for_tests(std::function<std::int64_t()> clock);
#endif

}  // namespace tabrelle::auth
