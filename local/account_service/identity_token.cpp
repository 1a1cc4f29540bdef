/*
 * Splits a token at its two dots, decodes the header and the payload, and checks the payload's
 * claims in turn, returning the first failure as text. The size and shape are checked before
 * anything is decoded. The header only has to be a JSON object, and the third part is not looked
 * at.
 */
#include "account_service/identity_token.h"

#include <vector>

#include "util/base64.h"
#include "util/json.h"

namespace tabrelle::local_account {
namespace {

// Far above any real ID token; bounds the work a hostile request can cause.
constexpr std::size_t kMaxTokenBytes = 16 * 1024;
// Firebase user ids are at most 128 characters.
constexpr std::size_t kMaxUserIdBytes = 128;

// Bad base64, bad JSON and JSON that is not an object all give the same message; parsing without
// exceptions leaves a discarded value that is_object() turns away.
std::expected<Json, std::string> decode_part(std::string_view part) {
  auto bytes = base64::decode_url_no_pad(part);
  if (!bytes) return std::unexpected("the token is not in the JWT form");
  auto value = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!value.is_object()) return std::unexpected("the token is not in the JWT form");
  return value;
}

// A claim that is missing or not a string reads as empty text, which fails the issuer and user
// checks but is accepted for the email.
std::string text_claim(const Json& payload, const char* name) {
  auto it = payload.find(name);
  return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::expected<IdentityClaims, std::string> read_identity_token(std::string_view token,
                                                               std::string_view project_id,
                                                               std::int64_t now_seconds) {
  if (token.empty()) return std::unexpected("the token is empty");
  if (token.size() > kMaxTokenBytes) return std::unexpected("the token is too long");
  const auto first_dot = token.find('.');
  // A missing first dot is passed on as npos, because npos + 1 would wrap to 0 and search from the
  // start. In "a.b.c" the dots are at 1 and 3, so the payload starts at 2 with length 1; "a.b."
  // passes too.
  const auto second_dot =
      first_dot == std::string_view::npos ? first_dot : token.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos || token.find('.', second_dot + 1) != token.npos)
    return std::unexpected("the token is not in the JWT form");
  auto header = decode_part(token.substr(0, first_dot));
  if (!header) return std::unexpected(header.error());
  auto payload = decode_part(token.substr(first_dot + 1, second_dot - first_dot - 1));
  if (!payload) return std::unexpected(payload.error());

  if (text_claim(*payload, "iss") != "https://securetoken.google.com/" + std::string(project_id))
    return std::unexpected("the token was issued for another project");
  if (text_claim(*payload, "aud") != project_id)
    return std::unexpected("the token is meant for another project");
  const auto exp = payload->find("exp");
  if (exp == payload->end() || !exp->is_number_integer())
    return std::unexpected("the token has no expiry");
  // The expiry second itself is too late: with exp 1000, the token passes at 999 and fails at
  // 1000.
  if (exp->get<std::int64_t>() <= now_seconds) return std::unexpected("the token has expired");
  IdentityClaims claims{.user_id = text_claim(*payload, "sub"),
                        .email = text_claim(*payload, "email")};
  if (claims.user_id.empty() || claims.user_id.size() > kMaxUserIdBytes)
    return std::unexpected("the token names no user");
  // Only a JSON true counts; a missing claim or the string "true" leaves the email unverified
  // without failing the token.
  const auto verified = payload->find("email_verified");
  claims.email_verified =
      verified != payload->end() && verified->is_boolean() && verified->get<bool>();
  return claims;
}

}  // namespace tabrelle::local_account
