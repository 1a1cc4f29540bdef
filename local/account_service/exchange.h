#pragma once
// The account service's answers, apart from the network: the token exchange
// at "/api/auth/google" and the browser's preflight for it. Only the page's
// own origin is answered with CORS headers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tabrelle::local_account {

struct ServiceConfig {
  std::string project_id;   // the identity emulator's "demo-" project
  std::string page_origin;  // the only origin a browser may call from
};

struct ServiceRequest {
  std::string method;
  std::string path;
  std::optional<std::string> origin;  // the Origin header, when sent
  std::string content_type;
  std::string body;
};

struct ServiceResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // JSON, or empty
};

inline constexpr std::string_view kExchangePath = "/api/auth/google";

using TokenMaker = std::function<std::optional<std::string>()>;

// `new_token` makes the opaque token of a successful exchange (none: the
// exchange fails with a server error).
ServiceResponse answer(const ServiceConfig& config, const ServiceRequest& request,
                       std::int64_t now_seconds, const TokenMaker& new_token);

// 32 random bytes, URL-safe base64: a token that says nothing about its holder;
// none when the system has no random bytes to give.
std::optional<std::string> random_opaque_token();

}  // namespace tabrelle::local_account
