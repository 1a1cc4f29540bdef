// The local account service's answers: which identity tokens it trades for a
// token, and which browser origins it answers.
#include <gtest/gtest.h>

#include "account_service/exchange.h"
#include "util/base64.h"
#include "util/json.h"

namespace tabrelle::local_account {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;
const ServiceConfig kConfig{.project_id = "demo-tabrelle", .page_origin = "tabrelle://localhost"};

// An ID token as the identity emulator writes it: unsigned, empty signature.
std::string emulator_token(const Json& payload,
                           const Json& header = {{"alg", "none"}, {"typ", "JWT"}}) {
  return base64::encode_url_no_pad(dump_compact(header)) + "." +
         base64::encode_url_no_pad(dump_compact(payload)) + ".";
}

Json claims(const Json& changes = Json::object()) {
  Json payload = {{"iss", "https://securetoken.google.com/demo-tabrelle"},
                  {"aud", "demo-tabrelle"},
                  {"iat", kNow - 10},
                  {"exp", kNow + 3600},
                  {"sub", "uid-ada"},
                  {"user_id", "uid-ada"},
                  {"email", "ada@example.com"},
                  {"email_verified", true}};
  for (const auto& [key, value] : changes.items()) {
    if (value.is_null())
      payload.erase(key);
    else
      payload[key] = value;
  }
  return payload;
}

ServiceResponse send(std::string method, std::string path, std::optional<std::string> origin,
                     std::string content_type, std::string body,
                     std::optional<std::string> token = "opaque-1") {
  return answer(kConfig,
                {.method = std::move(method),
                 .path = std::move(path),
                 .origin = std::move(origin),
                 .content_type = std::move(content_type),
                 .body = std::move(body)},
                kNow, [token] { return token; });
}

ServiceResponse post(const std::string& body,
                     std::optional<std::string> origin = "tabrelle://localhost",
                     std::string content_type = "application/json") {
  return send("POST", "/api/auth/google", std::move(origin), std::move(content_type), body);
}

std::string id_token_body(const std::string& token) {
  return dump_compact(Json{{"idToken", token}});
}

std::optional<std::string> header(const ServiceResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return std::nullopt;
}

TEST(LocalAccountService, TradesOnlyTokensOfItsOwnProjectThatAreStillValid) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string error;  // empty: a success
  };
  const std::vector<Case> cases = {
      {"good", id_token_body(emulator_token(claims())), 200, ""},
      // The gate sends such a person to the verification page; the exchange itself accepts them.
      {"good, e-mail not verified",
       id_token_body(emulator_token(claims({{"email_verified", false}}))), 200, ""},
      {"good, no e-mail at all",
       id_token_body(emulator_token(claims({{"email", nullptr}, {"email_verified", nullptr}}))),
       200, ""},
      {"wrong issuer",
       id_token_body(emulator_token(claims({{"iss", "https://securetoken.google.com/other"}}))),
       401, "Invalid identity token: the token was issued for another project"},
      {"wrong audience", id_token_body(emulator_token(claims({{"aud", "other"}}))), 401,
       "Invalid identity token: the token is meant for another project"},
      {"expired", id_token_body(emulator_token(claims({{"exp", kNow}}))), 401,
       "Invalid identity token: the token has expired"},
      {"no expiry", id_token_body(emulator_token(claims({{"exp", nullptr}}))), 401,
       "Invalid identity token: the token has no expiry"},
      {"expiry as text", id_token_body(emulator_token(claims({{"exp", "9999999999"}}))), 401,
       "Invalid identity token: the token has no expiry"},
      {"no user", id_token_body(emulator_token(claims({{"sub", ""}}))), 401,
       "Invalid identity token: the token names no user"},
      {"user id too long", id_token_body(emulator_token(claims({{"sub", std::string(129, 'u')}}))),
       401, "Invalid identity token: the token names no user"},
      {"two parts", id_token_body("eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0"), 401,
       "Invalid identity token: the token is not in the JWT form"},
      {"four parts", id_token_body(emulator_token(claims()) + "."), 401,
       "Invalid identity token: the token is not in the JWT form"},
      {"payload not base64", id_token_body("eyJhbGciOiJub25lIn0.!!!."), 401,
       "Invalid identity token: the token is not in the JWT form"},
      {"payload not an object",
       id_token_body("eyJhbGciOiJub25lIn0." + base64::encode_url_no_pad("[1]") + "."), 401,
       "Invalid identity token: the token is not in the JWT form"},
      {"empty token", id_token_body(""), 401, "Invalid identity token: the token is empty"},
      {"huge token", id_token_body(std::string(20'000, 'a')), 401,
       "Invalid identity token: the token is too long"},
      {"token not a text", R"({"idToken":42})", 400, "The request has no idToken"},
      {"no idToken", R"({"token":"x"})", 400, "The request has no idToken"},
      {"body not JSON", "idToken=x", 400, "The request has no idToken"},
      {"missing body", "", 400, "The request has no idToken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = post(c.body);
    EXPECT_EQ(response.status, c.status);
    const auto body = Json::parse(response.body);
    if (c.error.empty()) {
      EXPECT_EQ(body, Json({{"success", true}, {"token", "opaque-1"}}));
    } else {
      EXPECT_EQ(body, Json({{"error", c.error}}));
    }
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "tabrelle://localhost");
  }
}

TEST(LocalAccountService, AnswersThePreflightOfThePageOnly) {
  const auto preflight = [](std::optional<std::string> origin) {
    return send("OPTIONS", "/api/auth/google", std::move(origin), "", "");
  };
  const auto own = preflight("tabrelle://localhost");
  EXPECT_EQ(own.status, 204);
  EXPECT_EQ(header(own, "Access-Control-Allow-Origin"), "tabrelle://localhost");
  EXPECT_EQ(header(own, "Access-Control-Allow-Methods"), "POST");
  EXPECT_EQ(header(own, "Access-Control-Allow-Headers"), "Content-Type");

  for (const char* other : {"http://evil.example", "null", "tabrelle://localhost.evil", ""}) {
    SCOPED_TRACE(other);
    const auto refused = preflight(other);
    EXPECT_EQ(refused.status, 403);
    EXPECT_FALSE(header(refused, "Access-Control-Allow-Origin"));
    EXPECT_FALSE(header(refused, "Access-Control-Allow-Methods"));
  }
  // A page of another origin cannot post a token either.
  const auto foreign = post(id_token_body(emulator_token(claims())), "http://evil.example");
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body.find("token\":"), std::string::npos);
}

TEST(LocalAccountService, RefusesOtherRequestsWithAnError) {
  const auto good = id_token_body(emulator_token(claims()));
  // A client without a browser's Origin (curl, a script) may exchange too.
  EXPECT_EQ(post(good, std::nullopt).status, 200);
  EXPECT_FALSE(header(post(good, std::nullopt), "Access-Control-Allow-Origin"));
  EXPECT_EQ(post(good, "tabrelle://localhost", "text/plain").status, 415);
  EXPECT_EQ(post(good, "tabrelle://localhost", "application/json; charset=utf-8").status, 200);

  EXPECT_EQ(send("GET", "/api/auth/google", std::nullopt, "", "").status, 405);
  const auto elsewhere = send("POST", "/api/other", std::nullopt, "application/json", good);
  EXPECT_EQ(elsewhere.status, 404);
  EXPECT_TRUE(Json::parse(elsewhere.body).contains("error"));

  // No random bytes for a token: a server error, never a success without one.
  const auto no_token =
      send("POST", "/api/auth/google", std::nullopt, "application/json", good, std::nullopt);
  EXPECT_EQ(no_token.status, 500);
  EXPECT_TRUE(Json::parse(no_token.body).contains("error"));
}

TEST(LocalAccountService, TokensAreRandomAndOpaque) {
  const auto a = random_opaque_token();
  const auto b = random_opaque_token();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->size(), 43u);  // 32 bytes
  EXPECT_EQ(a->find('.'), std::string::npos);
}

}  // namespace
}  // namespace tabrelle::local_account
