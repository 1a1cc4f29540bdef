/*
 * Turns one request into one response as plain values, with the time and the token maker passed
 * in. The origin is settled first, then the path, then the method; only a POST to the exchange
 * path gets as far as checking the body, reading the identity token and making a new one. A token
 * is made only after the claims are accepted.
 */
#include "account_service/exchange.h"

#include <openssl/rand.h>

#include <array>

#include "account_service/identity_token.h"
#include "util/base64.h"
#include "util/json.h"

namespace tabrelle::local_account {
namespace {

ServiceResponse failure(int status, const std::string& error) {
  return {.status = status, .headers = {}, .body = dump_compact(Json{{"error", error}})};
}

// Parameters are ignored, so "application/json; charset=utf-8" passes. Without a semicolon, find
// gives npos and the whole text is compared.
bool is_json(std::string_view content_type) {
  const auto end = content_type.find(';');
  return content_type.substr(0, end) == "application/json";
}

ServiceResponse exchange(const ServiceConfig& config, const ServiceRequest& request,
                         std::int64_t now_seconds, const TokenMaker& new_token) {
  if (!is_json(request.content_type))
    return failure(415, "The request body must be JSON (application/json)");
  // With exceptions off, broken JSON gives a discarded value, which is no object and so ends in
  // the 400 below.
  const auto body = Json::parse(request.body, nullptr, false);
  const auto id_token = body.is_object() ? body.find("idToken") : body.end();
  if (!body.is_object() || id_token == body.end() || !id_token->is_string())
    return failure(400, "The request has no idToken");
  auto claims = read_identity_token(id_token->get<std::string>(), config.project_id, now_seconds);
  if (!claims) return failure(401, "Invalid identity token: " + claims.error());
  const auto token = new_token();
  if (!token) return failure(500, "No token could be made");
  return {.status = 200,
          .headers = {},
          .body = dump_compact(Json{{"success", true}, {"token", *token}})};
}

}  // namespace

ServiceResponse answer(const ServiceConfig& config, const ServiceRequest& request,
                       std::int64_t now_seconds, const TokenMaker& new_token) {
  const bool own_page = request.origin && *request.origin == config.page_origin;
  // A request without an Origin header goes on, but gets no CORS headers.
  if (request.origin && !own_page) return failure(403, "This origin may not use the service");

  ServiceResponse response;
  if (request.path != kExchangePath) {
    response = failure(404, "Not found");
  } else if (request.method == "OPTIONS") {
    response.status = 204;
    if (own_page) {
      response.headers = {{"Access-Control-Allow-Methods", "POST"},
                          {"Access-Control-Allow-Headers", "Content-Type"},
                          {"Access-Control-Max-Age", "600"}};
    }
  } else if (request.method == "POST") {
    response = exchange(config, request, now_seconds, new_token);
  } else {
    response = failure(405, "Only POST is answered here");
    response.headers.emplace_back("Allow", "POST, OPTIONS");
  }
  if (own_page) {
    // Added last so that failures carry it too; without it the browser would keep the page from
    // reading the error.
    response.headers.emplace_back("Access-Control-Allow-Origin", config.page_origin);
    response.headers.emplace_back("Vary", "Origin");
  }
  return response;
}

std::optional<std::string> random_opaque_token() {
  std::array<std::uint8_t, 32> bytes{};
  // RAND_bytes reports success only as 1. The 32 bytes become 43 characters without padding.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  return base64::encode_url_no_pad(bytes);
}

}  // namespace tabrelle::local_account
