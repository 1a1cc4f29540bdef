/*
 * Runs a small HTTP server for each started sign-in and passes the redirect address to the sink.
 * The first request gets the response page, whose script sends a second request with the full
 * address in a Full-Url header; the handler checks that address before it calls the sink. start
 * and cancel share the server map under the mutex, while the handler works only on its captured
 * copies and the shared port number.
 */
#include "desktop/logic/oauth_loopback.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>

#include "util/ascii.h"
#include "util/json.h"
#include "util/loopback_http_server.h"

namespace tabrelle::desktop {

struct OauthLoopback::Server {
  std::unique_ptr<http::LoopbackHttpServer> http;
};

namespace {

constexpr const char* kDefaultPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
    "<body>You may close this window.</body></html>";

bool host_is_localhost(const std::string& host) {
  // Cuts the port at the last colon, so "LOCALHOST:8080" gives "localhost"; without a colon the
  // whole text is kept.
  std::string name = host.substr(0, host.rfind(':'));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name == "localhost";
}

}  // namespace

bool is_own_host(std::string_view host, std::uint16_t port) {
  // The colon belongs to the suffix: for port 8080, "localhost:18080" does not match, and neither
  // does "localhost" without a port.
  const std::string suffix = fmt::format(":{}", port);
  if (!host.ends_with(suffix)) return false;
  std::string name(host.substr(0, host.size() - suffix.size()));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name == "localhost" || name == "127.0.0.1";
}

// The script calls the host name the page was loaded from, which keeps the fetch same-origin, so
// the browser sends the custom header without a preflight request.
std::string oauth_response_page(const std::string& page, bool localhost, std::uint16_t port) {
  const std::string script = fmt::format(
      "<script>fetch(\"http://{}:{}/cb\",{{headers:{{\"Full-Url\":window.location.href}}}})"
      "</script>",
      localhost ? "localhost" : "127.0.0.1", port);
  // Only the search uses the lower-case copy. Lowering byte by byte keeps the offsets, so a
  // position found here is valid in the original page.
  std::string lower = page;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto head = lower.find("<head");
  if (head != std::string::npos) {
    auto close = lower.find('>', head);
    if (close != std::string::npos) {
      std::string out = page;
      out.insert(close + 1, script);
      return out;
    }
  }
  // A page without a complete head tag gets the script in front of everything.
  return script + page;
}

std::optional<std::string> url_parse_error(const std::string& text) {
  if (text.empty()) return "relative URL without a base";
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return "relative URL without a base";
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return "relative URL without a base";
  // Checks the scheme up to the first colon; its first character has already been found to be a
  // letter.
  for (std::size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "invalid scheme";
  }
  for (unsigned char c : text) {
    // Refuses control characters and spaces. The byte is unsigned, so values from 0x80 up pass.
    if (c < 0x21 || c == 0x7f) return "invalid character in URL";
  }
  const std::string rest = text.substr(colon + 1);
  if (rest.rfind("//", 0) == 0 && rest.size() == 2) return "empty host";
  return std::nullopt;
}

bool is_expected_redirect(const std::string& url, std::uint16_t port, std::string_view state) {
  constexpr std::string_view kHttp = "http://";
  if (url_parse_error(url) || url.size() < kHttp.size() ||
      !ascii_iequals(std::string_view(url).substr(0, kHttp.size()), kHttp))
    return false;
  const std::string_view rest = std::string_view(url).substr(kHttp.size());
  if (!is_own_host(rest.substr(0, rest.find_first_of("/?#")), port)) return false;
  const auto hash = rest.find('#');
  if (hash == std::string_view::npos) return false;
  // The fragment is read like a query string: "state=abc&code=1" matches the expected state "abc".
  return http::query_parameter(rest.substr(hash + 1), "state") == state;
}

OauthLoopback::OauthLoopback(OauthEventSink sink) : sink_(std::move(sink)) {}

OauthLoopback::~OauthLoopback() {
  std::lock_guard lock(mutex_);
  for (auto& [port, server] : servers_) server->http->stop();
}

std::expected<std::uint16_t, std::string> OauthLoopback::start(const OauthConfig& config) {
  // An empty state could not tell this sign-in's redirect from another one.
  if (config.state.empty())
    return std::unexpected(std::string("Failed to start the OAuth server: no sign-in state"));
  const std::string page = config.response.value_or(kDefaultPage);
  const std::string state = config.state;
  OauthEventSink sink = sink_;
  // The port is known only once bound; the handler reads it from here.
  auto bound = std::make_shared<std::atomic<std::uint16_t>>(0);
  http::LoopbackLimits limits;
  limits.max_request_bytes = 8 * 1024;
  limits.read_timeout = std::chrono::seconds(5);
  limits.max_connections = 16;
  limits.lifetime = config.lifetime;
  auto started = http::LoopbackHttpServer::start(
      config.ports, limits, [page, sink, bound, state](const http::LoopbackRequest& req) {
        // Still 0 until start stores the real port, so a request that arrives before then fails
        // the host check and gets the 400 answer.
        const std::uint16_t port = bound->load();
        const std::string host = req.header("Host").value_or("");
        const http::LoopbackResponse refused{400, "text/plain; charset=utf-8", "Bad Request",
                                             false};
        if (!is_own_host(host, port)) return refused;
        // Stays false for the plain page request, because the server has to live on for the
        // script's second request.
        bool delivered = false;
        if (auto full_url = req.header("Full-Url")) {
          if (!is_expected_redirect(*full_url, port, state)) return refused;
          if (sink) sink("oauth://url", dump_compact(Json(*full_url)));
          delivered = true;  // one address is all this server is for
        }
        return http::LoopbackResponse{200, "text/html; charset=utf-8",
                                      oauth_response_page(page, host_is_localhost(host), port),
                                      delivered};
      });
  if (!started) {
    if (!config.ports.empty())
      return std::unexpected(std::string("Failed to start the OAuth server: no port"));
    return std::unexpected(fmt::format("Failed to start the OAuth server: {}", started.error()));
  }
  const std::uint16_t port = (*started)->port();
  bound->store(port);
  auto server = std::make_unique<Server>();
  server->http = std::move(*started);
  // Taken only after the server has started, so binding a port does not hold up other calls.
  std::lock_guard lock(mutex_);
  // Servers that ended by themselves are forgotten now.
  for (auto it = servers_.begin(); it != servers_.end();)
    it = it->second->http->listening() ? std::next(it) : servers_.erase(it);
  servers_[port] = std::move(server);
  return port;
}

std::expected<void, std::string> OauthLoopback::cancel(std::uint16_t port) {
  std::unique_ptr<Server> server;
  {
    std::lock_guard lock(mutex_);
    auto it = servers_.find(port);
    if (it == servers_.end())
      return std::unexpected(fmt::format("no OAuth server on port {}", port));
    // The server leaves the map under the lock but is stopped after its release, so a slow stop
    // does not block other calls.
    server = std::move(it->second);
    servers_.erase(it);
  }
  server->http->stop();
  return {};
}

}  // namespace tabrelle::desktop
