/*
 * Runs the browser sign-in from start to stored tokens. It creates a PKCE pair and a state value,
 * starts the loopback server, sends the browser to the authorize address and blocks until the
 * redirect arrives or the wait runs out. The redirect crosses from the server's thread through a
 * promise in a shared slot. Its code is then exchanged for tokens, which are checked, saved and
 * reported as a status. The public entry point wraps this sequence and redacts its error text.
 */
#include "auth/openai_codex_oauth.h"

#include <fmt/format.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "auth/codex_jwt.h"
#include "auth/codex_tokens.h"
#include "auth/oauth_loopback_server.h"
#include "configuration/settings_store.h"
#include "util/base64.h"
#include "util/http_client.h"
#include "util/http_client_text.h"
#include "util/log.h"
#include "util/secret_redaction.h"

namespace tabrelle::auth {

const std::string_view kSignInSuccessPage =
    "<!doctype html><html><head><title>Tabrelle \u2192 ChatGPT</title><style>body{font-family:"
    "system-ui,-apple-system,sans-serif;background:#0b0d12;color:#e6e8ee;display:flex;align-items:"
    "center;justify-content:center;height:100vh;margin:0}main{text-align:center;max-width:480px;"
    "padding:32px}h1{font-size:22px;margin-bottom:12px}p{color:#9aa3b2;line-height:1.5}</style>"
    "</head><body><main><h1>Signed in to ChatGPT</h1><p>You can close this window and return to "
    "Tabrelle.</p></main></body></html>";

namespace {

// In both overrides 0 means that none is set. They are atomic because a sign-in may read them on a
// different thread from the one that sets them.
std::atomic<std::uint16_t> g_port_override{0};
std::atomic<std::int64_t> g_wait_override_ms{0};

std::uint16_t callback_port() {
  std::uint16_t port = g_port_override.load();
  return port != 0 ? port : kCallbackPort;
}

// The default of 300,000 ms is the five minutes that the timeout message names.
std::chrono::milliseconds login_wait() {
  std::int64_t ms = g_wait_override_ms.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(300'000);
}

constexpr std::string_view kAuthorizeEndpoint = "https://auth.openai.com/oauth/authorize";

// RAND_bytes returns 1 on success. On other results this throws instead of handing back bytes that
// are not random, since both the state and the verifier are built from them.
std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  if (RAND_bytes(bytes.data(), static_cast<int>(n)) != 1)
    throw std::runtime_error("the random source failed");
  return bytes;
}

// application/x-www-form-urlencoded decoding, read as UTF-8 (invalid bytes
// become U+FFFD).
std::string form_decode(std::string_view text) {
  return http::decode_utf8_lossy(http::form_decode(text));
}

struct RedirectValues {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
};

// The query of an absolute URL, or the parser's complaint.
std::expected<std::string, std::string> query_of(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0)
    return std::unexpected("relative URL without a base");
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    // A scheme must begin with a letter; digits and "+", "-", "." are accepted from the second
    // character on.
    bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
              (i > 0 &&
               (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::unexpected("relative URL without a base");
  }
  std::string_view rest = url.substr(colon + 1);
  if (rest.starts_with("//") && rest.size() == 2) return std::unexpected("empty host");
  std::size_t q = rest.find('?');
  // An address without a query is valid and gives an empty string, so sign_in later reports the
  // missing code and not a parse error.
  if (q == std::string_view::npos) return std::string();
  std::string_view query = rest.substr(q + 1);
  return std::string(query.substr(0, query.find('#')));
}

RedirectValues read_redirect_query(std::string_view query) {
  RedirectValues values;
  std::size_t pos = 0;
  // The comparison includes the end position, so an empty query or one ending in "&" makes a last
  // pass over an empty pair, which is skipped.
  while (pos <= query.size()) {
    std::size_t amp = query.find('&', pos);
    std::string_view pair = query.substr(pos, amp == std::string_view::npos ? amp : amp - pos);
    if (!pair.empty()) {
      std::size_t eq = pair.find('=');
      // The pair is split before decoding, so an encoded "&" or "=" inside a value stays part of
      // it. Without "=" the whole pair is the key: a bare "code" gives a code that is present but
      // empty.
      std::string key = form_decode(pair.substr(0, eq));
      std::string value =
          eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
      // A later copy replaces an earlier one. The two error keys share one field, so
      // "error=denied&error_description=No" leaves "No", the text that sign_in then shows.
      if (key == "code")
        values.code = value;
      else if (key == "state")
        values.state = value;
      else if (key == "error" || key == "error_description")
        values.error = value;
    }
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
  return values;
}

void emit_url_event(AppHandle& app, std::string_view event, const std::string& url) {
  (void)app.emit(event, dump_compact(Json(url)));  // a failed emit is not a failure
}

}  // namespace

// Sixteen random bytes become 32 lowercase hex digits, the high half of each byte first: 0x3F
// gives "3f".
std::string generate_oauth_state() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : random_bytes(16)) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

std::pair<std::string, std::string> generate_pkce_pair() {
  // 64 bytes encode to 86 characters, inside the 43 to 128 that PKCE allows for a verifier.
  std::string verifier = base64::encode_url_no_pad(random_bytes(64));
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  // The hash covers the encoded verifier text, not the random bytes behind it, because that text
  // is what the token endpoint receives and hashes for comparison. The 32-byte digest encodes to
  // 43 characters.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  std::string challenge =
      base64::encode_url_no_pad(std::span<const std::uint8_t>(digest.data(), digest.size()));
  return {std::move(verifier), std::move(challenge)};
}

// Leaves letters, digits and "-", ".", "_", "~" as they are and writes other bytes as "%" with two
// uppercase hex digits, so ":" becomes "%3A" and a space "%20", not "+". Multi-byte UTF-8
// characters are encoded byte by byte.
std::string percent_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// Used both in the authorize address and in the token exchange. OAuth requires the two to be
// identical, so both must keep coming from here.
std::string redirect_uri() {
  return fmt::format("http://localhost:{}{}", callback_port(), kCallbackPath);
}

std::string build_authorize_url(std::string_view challenge, std::string_view state) {
  const std::pair<std::string_view, std::string> items[] = {
      {"response_type", "code"},
      {"client_id", std::string(kOAuthClientId)},
      {"redirect_uri", redirect_uri()},
      {"scope", std::string(kOAuthScope)},
      {"code_challenge", std::string(challenge)},
      {"code_challenge_method", "S256"},
      {"state", std::string(state)},
      {"id_token_add_organizations", "true"},
      {"codex_cli_simplified_flow", "true"},
      {"originator", "wenmoth"},
  };
  std::string url = std::string(kAuthorizeEndpoint) + "?";
  bool first = true;
  for (const auto& [key, value] : items) {
    if (!first) url.push_back('&');
    first = false;
    url += key;
    url.push_back('=');
    // Only the values are encoded; the keys are literals that need no escaping.
    url += percent_encode(value);
  }
  return url;
}

// Moves the promise out of the slot under the lock and fulfils it afterwards. A second call finds
// the slot empty and returns, so the promise is fulfilled at most once.
void deliver_oauth_redirect(RedirectSlot& slot, std::string redirect_url) {
  std::optional<std::promise<std::string>> sender;
  {
    std::lock_guard lock(slot.mutex);
    sender.swap(slot.sender);
  }
  if (!sender) return;
  try {
    sender->set_value(std::move(redirect_url));
  } catch (const std::future_error&) {
    // The waiting side is gone: the address is dropped.
  }
}

namespace {

// Blocks the calling thread for the whole sign-in. Nothing is stored until the last check has
// passed, so an earlier failure leaves an existing sign-in in place.
std::expected<OrderedJson, std::string> sign_in(AppHandle& app) {
  auto [verifier, challenge] = generate_pkce_pair();
  const std::string state = generate_oauth_state();
  const std::string authorize_url = build_authorize_url(challenge, state);
  const std::uint16_t port = callback_port();

  auto slot = std::make_shared<RedirectSlot>();
  slot->sender.emplace();
  // The future must be taken before the server starts: from then on a redirect may move the
  // promise out of the slot on another thread.
  std::future<std::string> redirect = slot->sender->get_future();

  // The server owns the slot through its handler; once the server drops the
  // handler without a delivery, the promise breaks and the wait ends.
  // Only the redirect carrying this run's state reaches the handler; anything
  // else is refused by the server, which goes on waiting.
  auto server = OAuthLoopbackServer::start(
      {port}, {std::string(kCallbackPath), state, std::string(kSignInSuccessPage)},
      [slot](std::string url) { deliver_oauth_redirect(*slot, std::move(url)); });
  // Gives up the local reference so that the handler is the sole owner. Otherwise the promise
  // would outlive a dropped handler and the wait would run on to its timeout.
  slot.reset();
  if (!server)
    return std::unexpected(fmt::format(
        "Failed to start OAuth callback server on port {}: {}. Is another login already in "
        "progress, or is port {} in use?",
        port, server.error(), port));
  // The redirect address already names the wanted port, so a server listening on a different one
  // would never see the browser arrive.
  if ((*server)->port() != port) {
    std::uint16_t got = (*server)->port();
    (*server)->stop();
    return std::unexpected(
        fmt::format("OAuth server bound to unexpected port {} (need {})", got, port));
  }

  // Sent before the attempt to open the browser, whatever its outcome; the manual event below
  // follows only when opening fails.
  emit_url_event(app, kOpeningBrowserEvent, authorize_url);
  // A browser that does not open is no reason to give up: the address has been passed on for
  // opening by hand, and the wait goes on as usual.
  if (auto opened = app.open_url(authorize_url); !opened) {
    std::string why =
        fmt::format("Failed to open browser for {}: {}", authorize_url, opened.error());
    log::warn(kOAuthLogTarget,
              "Could not auto-open browser for OpenAI Codex OAuth ({}). Falling back to manual.",
              why);
    emit_url_event(app, kManualUrlEvent, authorize_url);
  }

  std::string address;
  // The wait is bounded here because get() alone would block for as long as no redirect came.
  if (redirect.wait_for(login_wait()) != std::future_status::ready) {
    (*server)->stop();
    return std::unexpected("Timed out waiting for ChatGPT sign-in (5 minutes)");
  }
  try {
    // If the promise was destroyed without a value, get() throws future_error, which is reported
    // as a closed channel.
    address = redirect.get();
  } catch (const std::future_error&) {
    (*server)->stop();
    return std::unexpected("OAuth callback channel was closed before a redirect arrived");
  }
  (*server)->stop();

  auto query = query_of(address);
  if (!query)
    return std::unexpected(
        fmt::format("Could not parse OAuth callback URL '{}': {}", address, query.error()));
  RedirectValues values = read_redirect_query(*query);
  // Looked at before the code, because a refused sign-in normally comes back without one and would
  // otherwise be reported as a missing parameter.
  if (values.error)
    return std::unexpected(fmt::format("OpenAI returned an OAuth error: {}", *values.error));
  if (!values.code) return std::unexpected("OAuth callback missing `code` query parameter");
  if (!values.state) return std::unexpected("OAuth callback missing `state` query parameter");
  // The server has already compared the state before delivering; this repeats the check on the
  // values parsed here, just before the code is used.
  if (*values.state != state)
    return std::unexpected("OAuth state mismatch (possible CSRF; ignoring callback)");

  // The verifier leaves the program for the first time here. It proves that the exchange comes
  // from whoever sent the challenge in the authorize address.
  auto reply = post_token_form({{"grant_type", "authorization_code"},
                                {"client_id", std::string(kOAuthClientId)},
                                {"code", *values.code},
                                {"code_verifier", verifier},
                                {"redirect_uri", redirect_uri()}});
  if (!reply) {
    const TokenPostFailure& f = reply.error();
    switch (f.stage) {
      case TokenPostStage::BuildClient:
        return std::unexpected(fmt::format("Failed to build HTTP client: {}", f.error));
      case TokenPostStage::Send:
        return std::unexpected(fmt::format("Token exchange request failed: {}", f.error));
      case TokenPostStage::ReadBody:
      default:
        return std::unexpected(fmt::format("Could not read token response body: {}", f.error));
    }
  }
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected(
        fmt::format("OpenAI token exchange failed ({}): {}", reply->status, reply->body));
  auto parsed = parse_token_response(reply->body);
  if (!parsed)
    return std::unexpected(fmt::format("Token response was not valid JSON: {} (body: {})",
                                       parsed.error(), reply->body));
  // An error can also arrive with a 2xx status. It is checked before the required fields so that
  // the endpoint's own explanation is shown and not a missing access_token.
  if (parsed->error)
    return std::unexpected(fmt::format(
        "OpenAI token exchange returned error: {}{}", *parsed->error,
        parsed->error_description ? " \u2014 " + *parsed->error_description : std::string()));
  if (!parsed->access_token) return std::unexpected("Token response missing access_token");
  if (!parsed->refresh_token) return std::unexpected("Token response missing refresh_token");
  if (!parsed->expires_in) return std::unexpected("Token response missing expires_in");
  auto account = account_id_from_jwt(*parsed->access_token);
  if (!account)
    return std::unexpected(
        "Could not extract chatgpt_account_id from access token (malformed JWT?)");

  // The lifetime is converted from seconds and clamped in the same way as on a renewal, so both
  // paths store comparable expiry times.
  CodexTokenSet tokens{*parsed->access_token, *parsed->refresh_token,
                       saturating_add(now_millis(), saturating_mul(*parsed->expires_in, 1000)),
                       *account};
  if (auto saved = save_codex_tokens(app.state(), tokens); !saved)
    return std::unexpected(saved.error());
  // Whole minutes, rounded down: a 3600-second token logs 60, or 59 once a millisecond has passed.
  // A lifetime already over is logged as 0.
  std::int64_t minutes = saturating_sub(tokens.expires_ms, now_millis()) / 60'000;
  log::info(kOAuthLogTarget, "OpenAI Codex OAuth: signed in (account {}, expires in {} min)",
            tokens.account_id, minutes < 0 ? 0 : minutes);
  // Read back from the settings, so the save above has to come first.
  return codex_status(app.state());
}

}  // namespace

// Keeps redaction in one place: whichever error return sign_in takes, its text passes through here
// before reaching the caller.
std::expected<OrderedJson, std::string> run_codex_login(AppHandle& app) {
  auto status = sign_in(app);
  // Several failures quote the token endpoint's answer, which may carry tokens.
  if (!status) return std::unexpected(redaction::redact_secrets(status.error()));
  return status;
}

#ifdef TABRELLE_TEST_SEAMS
// Passing 0 brings the default port back.
void set_callback_port_for_tests(std::uint16_t port) {
  g_port_override = port;
}
// A zero or negative wait brings the default back, because login_wait accepts only positive
// values.
void set_login_wait_for_tests(std::chrono::milliseconds wait) {
  g_wait_override_ms = wait.count();
}
#endif

}  // namespace tabrelle::auth
