#pragma once
// ChatGPT sign-in: the OAuth 2.0 authorization-code flow with PKCE (S256) as a
// public client, with the browser's redirect received on a loopback server.
#include <cstdint>
#include <expected>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "configuration/app_handle.h"
#include "util/json.h"

namespace tabrelle::auth {

inline constexpr std::string_view kOpeningBrowserEvent = "openai-codex-oauth://opening-browser";
inline constexpr std::string_view kManualUrlEvent = "openai-codex-oauth://manual-url";
inline constexpr std::uint16_t kCallbackPort = 1455;
inline constexpr std::string_view kCallbackPath = "/auth/callback";
inline constexpr std::string_view kOAuthScope = "openid profile email offline_access";

// The page the browser is shown after the redirect.
extern const std::string_view kSignInSuccessPage;

// 32 lowercase hexadecimal digits from 16 random bytes.
std::string generate_oauth_state();

// (verifier, challenge): 64 random bytes as unpadded base64url (86 characters)
// and the unpadded base64url SHA-256 of the verifier (43 characters).
std::pair<std::string, std::string> generate_pkce_pair();

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (uppercase hex).
std::string percent_encode(std::string_view value);

std::string redirect_uri();
std::string build_authorize_url(std::string_view challenge, std::string_view state);

// The hand-over between the waiting sign-in and the loopback server: the first
// delivery takes the sender out and sends the address.
struct RedirectSlot {
  std::mutex mutex;
  std::optional<std::promise<std::string>> sender;
};

void deliver_oauth_redirect(RedirectSlot& slot, std::string redirect_url);

// Runs the whole sign-in and answers the status read back after the save.
std::expected<OrderedJson, std::string> run_codex_login(AppHandle& app);

#ifdef TABRELLE_TEST_SEAMS
// The loopback port (0 restores 1455) and the wait for the redirect (a
// non-positive value restores 300 s).
void set_callback_port_for_tests(std::uint16_t port);
void set_login_wait_for_tests(std::chrono::milliseconds wait);
#endif

}  // namespace tabrelle::auth
