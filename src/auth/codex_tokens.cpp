/*
 * Reads the stored token set, decides whether the access token has enough time left, and if not
 * trades the refresh token for a new set at the token endpoint. A renewal runs in a fixed order:
 * post the form, check the status, parse the body, require the three token fields, take the
 * account id from the new token, save, and only then return. The form post and the response parser
 * are also usable on their own, and report failures as values that the caller words. Times are
 * milliseconds in signed 64-bit integers, and the arithmetic clamps instead of wrapping.
 */
#include "auth/codex_tokens.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <limits>
#include <mutex>
#include <set>

#include "auth/codex_jwt.h"
#include "util/http_client.h"
#include "util/http_client_service_base.h"
#include "util/http_client_text.h"
#include "util/log.h"
#include "util/secret_redaction.h"

namespace tabrelle::auth {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Returned by reference to a single static object, so a base address set for tests applies to
// later calls too.
http::ServiceBase& auth_base() {
  static http::ServiceBase base("https://auth.openai.com");
  return base;
}

#ifdef TABRELLE_TEST_SEAMS
// Guards the replaceable clock, which is set and read through the accessor below.
std::mutex& clock_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<std::int64_t()>& clock_override() {
  static std::function<std::int64_t()> clock;
  return clock;
}
#endif

// Signed decimal: an optional "+" or "-", then one or more ASCII digits.
std::optional<std::int64_t> parse_expiry(std::string_view text) {
  // from_chars accepts a leading minus but no plus, so the plus is removed by hand. The second
  // test stops "+-5" from then being read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The pointer check refuses trailing characters, as in "12x"; the error code covers text without
  // digits and values outside 64 bits.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Names the type alone and never the value, because the response being described may hold tokens.
std::string describe_type(const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_integer:
      return "integer";
    default:
      return "null";
  }
}

// The reason may quote the server's answer, which can echo the refresh token.
std::string refresh_failed(const std::string& reason) {
  // Redaction comes first so that the log line and the returned message both use the cleaned text.
  const std::string why = redaction::redact_secrets(reason);
  log::error(kOAuthLogTarget, "OpenAI Codex refresh failed: {}", why);
  return fmt::format("ChatGPT session expired and refresh failed: {}. Please sign in again.", why);
}

}  // namespace

std::int64_t now_millis() {
#ifdef TABRELLE_TEST_SEAMS
  {
    std::lock_guard lock(clock_mutex());
    // The replacement clock runs while the mutex is held, so it must not call now_millis or
    // set_clock_for_tests itself.
    if (clock_override()) return clock_override()();
  }
#endif
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  // A sum can overflow only when both operands have the same sign, so the sign of b tells which
  // end was passed: kMax + 1 gives kMax, kMin + -1 gives kMin.
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kMax : kMin;
  return out;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  // Subtracting a negative number can only overflow upwards, and a positive one only downwards: 0
  // - kMin gives kMax, kMin - 1 gives kMin.
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? kMax : kMin;
  return out;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  // Equal signs mean the true product is positive. A zero operand cannot overflow, so it never
  // reaches this choice.
  if (__builtin_mul_overflow(a, b, &out)) return (a < 0) == (b < 0) ? kMax : kMin;
  return out;
}

std::optional<CodexTokenSet> load_codex_tokens(AppState& state) {
  StoredCodexTokens stored = read_codex_tokens(state);
  if (stored.access.empty() || stored.refresh.empty() || stored.account_id.empty())
    return std::nullopt;
  // An expiry that cannot be parsed becomes 0, the epoch, which valid_codex_access_token treats as
  // run out and answers with a renewal.
  return CodexTokenSet{std::move(stored.access), std::move(stored.refresh),
                       parse_expiry(stored.expires_ms).value_or(0), std::move(stored.account_id)};
}

std::expected<std::pair<std::string, std::string>, std::string> valid_codex_access_token(
    AppState& state) {
  auto tokens = load_codex_tokens(state);
  if (!tokens)
    return std::unexpected(
        "Not signed in to ChatGPT. Open Settings \u2192 ChatGPT (Subscription) and sign in.");
  // With an expiry of 100,000, a clock at 40,000 leaves exactly 60,000 and the stored token is
  // used; at 40,001 it is renewed. Clamping keeps a hugely negative stored expiry from wrapping
  // round to a large remaining time.
  if (saturating_sub(tokens->expires_ms, now_millis()) >= kRefreshMarginMs)
    return std::make_pair(tokens->access, tokens->account_id);

  log::info(kOAuthLogTarget, "OpenAI Codex token near expiry; refreshing");
  auto reply = post_token_form({{"grant_type", "refresh_token"},
                                {"refresh_token", tokens->refresh},
                                {"client_id", std::string(kOAuthClientId)}});
  if (!reply) {
    const TokenPostFailure& f = reply.error();
    switch (f.stage) {
      case TokenPostStage::BuildClient:
        return std::unexpected(
            refresh_failed(fmt::format("Failed to build HTTP client: {}", f.error)));
      case TokenPostStage::Send:
        return std::unexpected(
            refresh_failed(fmt::format("Token refresh request failed: {}", f.error)));
      case TokenPostStage::ReadBody:
      default:
        return std::unexpected(
            refresh_failed(fmt::format("Could not read token refresh body: {}", f.error)));
    }
  }
  // The body is quoted in the reason, which is why the text passes through refresh_failed before
  // it is logged or returned.
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected(refresh_failed(
        fmt::format("OpenAI token refresh failed ({}): {}", reply->status, reply->body)));
  auto parsed = parse_token_response(reply->body);
  if (!parsed)
    return std::unexpected(refresh_failed(
        fmt::format("Refresh response was not valid JSON: {} ({})", parsed.error(), reply->body)));
  // All three fields are required before anything is written, so an incomplete answer leaves the
  // stored set as it was.
  if (!parsed->access_token)
    return std::unexpected(refresh_failed("Refresh response missing access_token"));
  if (!parsed->refresh_token)
    return std::unexpected(refresh_failed("Refresh response missing refresh_token"));
  if (!parsed->expires_in)
    return std::unexpected(refresh_failed("Refresh response missing expires_in"));
  // The account id comes from the renewed token, not from the stored set, so the returned pair
  // belongs together.
  auto account = account_id_from_jwt(*parsed->access_token);
  if (!account)
    return std::unexpected(refresh_failed("Refreshed token had no chatgpt_account_id claim"));

  // expires_in counts seconds: 3600 becomes 3,600,000 ms added to the current time. An enormous
  // value ends at kMax instead of wrapping into the past.
  CodexTokenSet renewed{*parsed->access_token, *parsed->refresh_token,
                        saturating_add(now_millis(), saturating_mul(*parsed->expires_in, 1000)),
                        *account};
  // A failed save fails the whole call, so the caller never receives a pair that was not stored.
  if (auto saved = save_codex_tokens(state, renewed); !saved) return std::unexpected(saved.error());
  return std::make_pair(renewed.access, renewed.account_id);
}

// Reports what is stored without renewing it: logged_in means that a complete set exists, and
// stays true after the access token has expired. The other two members are null when there is no
// complete set.
OrderedJson codex_status(AppState& state) {
  OrderedJson status = OrderedJson::object();
  auto tokens = load_codex_tokens(state);
  status["logged_in"] = tokens.has_value();
  status["account_id"] = tokens ? OrderedJson(tokens->account_id) : OrderedJson();
  status["expires_ms"] = tokens ? OrderedJson(tokens->expires_ms) : OrderedJson();
  return status;
}

std::expected<TokenResponse, std::string> parse_token_response(std::string_view body) {
  static const std::set<std::string, std::less<>> kFields{
      "access_token", "refresh_token", "expires_in", "error", "error_description"};
  std::string duplicate;
  std::set<std::string, std::less<>> seen;
  Json value;
  try {
    // Rejects a known member given twice (a later copy would silently win).
    value = Json::parse(body, [&](int depth, Json::parse_event_t event, Json& parsed) {
      // Only members of the outermost object are compared, and only the known names; an unknown
      // member may repeat. The first repeated name is kept for the message. This has to happen
      // during parsing, since the finished value holds one copy of a name.
      if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
        const auto& key = parsed.get_ref<const std::string&>();
        if (kFields.contains(key) && !seen.insert(key).second && duplicate.empty()) duplicate = key;
      }
      return true;
    });
  } catch (const Json::parse_error& e) {
    // The library's own text quotes the input it last read, which may be a
    // token: report the position only.
    return std::unexpected(fmt::format("syntax error at byte {} of the response", e.byte));
  } catch (const Json::exception& e) {
    return std::unexpected(fmt::format("unreadable response (error {})", e.id));
  }
  if (!duplicate.empty()) return std::unexpected(fmt::format("duplicate field `{}`", duplicate));
  if (!value.is_object())
    return std::unexpected(
        fmt::format("invalid type: {}, expected struct TokenResponse", describe_type(value)));

  TokenResponse out;
  // Reads one optional string. A missing or null member leaves the field unset and is no error;
  // deciding which fields are required is left to the caller.
  auto text = [&](const char* key,
                  std::optional<std::string>* field) -> std::expected<void, std::string> {
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return {};
    if (!it->is_string())
      return std::unexpected(
          fmt::format("invalid type: {} for `{}`, expected a string", describe_type(*it), key));
    *field = it->get<std::string>();
    return {};
  };
  for (auto [key, field] :
       {std::pair{"access_token", &out.access_token},
        std::pair{"refresh_token", &out.refresh_token}, std::pair{"error", &out.error},
        std::pair{"error_description", &out.error_description}}) {
    if (auto read = text(key, field); !read) return std::unexpected(read.error());
  }
  if (auto it = value.find("expires_in"); it != value.end() && !it->is_null()) {
    // The parser stores non-negative whole numbers as unsigned and negative ones as signed, and
    // is_number_integer is true for both. So -5 takes this branch and 3600 the next, while 3600.0
    // and values above kMax are refused.
    if (it->is_number_integer() && !it->is_number_unsigned()) {
      out.expires_in = it->get<std::int64_t>();
    } else if (it->is_number_unsigned() &&
               it->get<std::uint64_t>() <= static_cast<std::uint64_t>(kMax)) {
      out.expires_in = static_cast<std::int64_t>(it->get<std::uint64_t>());
    } else {
      return std::unexpected(
          fmt::format("invalid value: {} for `expires_in`, expected i64", describe_type(*it)));
    }
  }
  return out;
}

// Reports which stage failed so that each caller can word its own message. An HTTP error status is
// not a failure here: it comes back as a normal reply, and the caller must check it.
std::expected<TokenEndpointReply, TokenPostFailure> post_token_form(
    const std::vector<std::pair<std::string, std::string>>& fields) {
  auto client = http::HttpClient::create({.total_timeout = std::chrono::seconds(30)});
  if (!client)
    return std::unexpected(TokenPostFailure{TokenPostStage::BuildClient, client.error()});
  http::HttpRequest request{"POST",
                            token_endpoint_url(),
                            {{"Content-Type", "application/x-www-form-urlencoded"}},
                            http::form_body(fields)};
  auto response = client->send(request);
  if (!response) return std::unexpected(TokenPostFailure{TokenPostStage::Send, response.error()});
  auto body = response->read_all();
  if (!body) return std::unexpected(TokenPostFailure{TokenPostStage::ReadBody, body.error()});
  // Lossy decoding gives the callers valid UTF-8 to parse or quote whatever bytes arrived.
  return TokenEndpointReply{response->status(), http::decode_utf8_lossy(*body)};
}

std::string token_endpoint_url() {
  return auth_base().get() + "/oauth/token";
}

#ifdef TABRELLE_TEST_SEAMS
void set_auth_base_for_tests(std::string base) {
  auth_base().set_for_tests(std::move(base));
}
// Takes the same mutex as now_millis, so the clock is not replaced while it is being called.
void set_clock_for_tests(std::function<std::int64_t()> clock) {
  std::lock_guard lock(clock_mutex());
  clock_override() = std::move(clock);
}
#endif

}  // namespace tabrelle::auth
