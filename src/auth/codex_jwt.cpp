/*
 * Takes the text between a token's first and second dot, decodes it as unpadded base64url, parses
 * the JSON and looks up the account id inside the claim object. One internal reader does all of
 * this and reports the step that failed, with a detail where there is one. The two public
 * functions share that reader: one drops the reason for a failure, the other turns it into a
 * message. No state is kept between calls.
 */
#include "auth/codex_jwt.h"

#include <fmt/format.h>

#include "util/base64.h"
#include "util/json.h"

namespace tabrelle::auth {

namespace {

enum class Step { NoPayload, Decode, Json, ClaimMissing, ClaimShape, AccountMissing };

struct Failure {
  Step step;
  std::string detail;
};

// Builds the "invalid type" part of a shape error. Booleans, strings and numbers are quoted with
// their value, so a piece of the payload can end up in the error text; arrays and objects are only
// named.
std::string json_type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::string:
      return fmt::format("string {}", dump_compact(v));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return fmt::format("number {}", dump_compact(v));
  }
}

std::expected<std::string, Failure> read_account_id(std::string_view token) {
  auto first = token.find('.');
  if (first == std::string_view::npos) return std::unexpected(Failure{Step::NoPayload, {}});
  std::string_view rest = token.substr(first + 1);
  // Without a second dot find returns npos and substr takes everything left, so "a.b" and "a.b.c"
  // both give "b".
  std::string_view payload = rest.substr(0, rest.find('.'));

  auto decoded = base64::decode_url_no_pad(payload);
  if (!decoded) return std::unexpected(Failure{Step::Decode, decoded.error()});

  // The parser keeps only the last copy of a repeated member, so a claim that
  // names its account id twice is noticed while parsing: such a claim is
  // ambiguous and is refused.
  std::string top_key;
  int account_keys = 0;  // in the last claim object of the payload
  auto count_account_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 holds the members of the outermost object and depth 2 those of an object directly
    // inside it, so an id nested deeper is not counted.
    if (event != Json::parse_event_t::key || !parsed.is_string()) return true;
    const auto& key = parsed.get_ref<const std::string&>();
    if (depth == 1) {
      top_key = key;
      // A repeated claim replaces the earlier one, so its count starts again: a first copy with
      // two ids followed by a copy with one ends at 1 and is accepted.
      if (top_key == kAuthClaimNamespace) account_keys = 0;
    } else if (depth == 2 && top_key == kAuthClaimNamespace && key == "chatgpt_account_id") {
      ++account_keys;
    }
    // Returning false would make the parser drop the element.
    return true;
  };
  Json value;
  try {
    value = Json::parse(decoded->begin(), decoded->end(), count_account_keys);
  } catch (const Json::exception& e) {
    return std::unexpected(Failure{Step::Json, e.what()});
  }

  if (!value.is_object()) return std::unexpected(Failure{Step::ClaimMissing, {}});
  auto claim = value.find(kAuthClaimNamespace);
  if (claim == value.end()) return std::unexpected(Failure{Step::ClaimMissing, {}});
  if (!claim->is_object())
    return std::unexpected(Failure{
        Step::ClaimShape,
        fmt::format("invalid type: {}, expected struct JwtAuthClaim", json_type_name(*claim))});

  if (account_keys > 1)
    return std::unexpected(Failure{Step::ClaimShape, "duplicate field `chatgpt_account_id`"});

  auto id = claim->find("chatgpt_account_id");
  // Null, like the empty string below, counts as no account; another type, such as a number, is a
  // shape error.
  if (id == claim->end() || id->is_null())
    return std::unexpected(Failure{Step::AccountMissing, {}});
  if (!id->is_string())
    return std::unexpected(Failure{
        Step::ClaimShape, fmt::format("invalid type: {}, expected a string", json_type_name(*id))});
  std::string account = id->get<std::string>();
  if (account.empty()) return std::unexpected(Failure{Step::AccountMissing, {}});
  return account;
}

}  // namespace

std::optional<std::string> account_id_from_jwt(std::string_view token) {
  auto account = read_account_id(token);
  if (!account) return std::nullopt;
  return *account;
}

std::expected<std::string, std::string> account_id_from_access_token(std::string_view token) {
  auto account = read_account_id(token);
  if (account) return *account;
  const Failure& f = account.error();
  switch (f.step) {
    case Step::NoPayload:
      return std::unexpected("ChatGPT access token is not a valid JWT");
    case Step::Decode:
      return std::unexpected(
          fmt::format("Could not decode ChatGPT access token payload: {}", f.detail));
    case Step::Json:
      return std::unexpected(
          fmt::format("ChatGPT access token payload was not JSON: {}", f.detail));
    case Step::ClaimMissing:
      return std::unexpected(
          fmt::format("ChatGPT access token missing `{}` claim (re-sign in)", kAuthClaimNamespace));
    case Step::ClaimShape:
      return std::unexpected(fmt::format("ChatGPT access token had unexpected `{}` shape: {}",
                                         kAuthClaimNamespace, f.detail));
    case Step::AccountMissing:
    default:
      return std::unexpected(
          "ChatGPT access token missing chatgpt_account_id; please sign in again");
  }
}

}  // namespace tabrelle::auth
