#include "desktop/logic/oauth_loopback.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "util/json.h"

namespace tabrelle::desktop {

struct OauthLoopback::Server {
  httplib::Server http;
  std::thread thread;
};

namespace {

constexpr const char* kDefaultPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
    "<body>You may close this window.</body></html>";

bool host_is_localhost(const std::string& host) {
  std::string name = host.substr(0, host.rfind(':'));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name == "localhost";
}

}  // namespace

std::string oauth_response_page(const std::string& page, bool localhost, std::uint16_t port) {
  const std::string script = fmt::format(
      "<script>fetch(\"http://{}:{}/cb\",{{headers:{{\"Full-Url\":window.location.href}}}})"
      "</script>",
      localhost ? "localhost" : "127.0.0.1", port);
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
  return script + page;
}

std::optional<std::string> url_parse_error(const std::string& text) {
  if (text.empty()) return "relative URL without a base";
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return "relative URL without a base";
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return "relative URL without a base";
  for (std::size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "invalid scheme";
  }
  for (unsigned char c : text) {
    if (c < 0x21 || c == 0x7f) return "invalid character in URL";
  }
  const std::string rest = text.substr(colon + 1);
  if (rest.rfind("//", 0) == 0 && rest.size() == 2) return "empty host";
  return std::nullopt;
}

OauthLoopback::OauthLoopback(OauthEventSink sink) : sink_(std::move(sink)) {}

OauthLoopback::~OauthLoopback() {
  std::lock_guard lock(mutex_);
  for (auto& [port, server] : servers_) {
    server->http.stop();
    if (server->thread.joinable()) server->thread.join();
  }
}

std::expected<std::uint16_t, std::string> OauthLoopback::start(const OauthConfig& config) {
  auto server = std::make_unique<Server>();
  // Loopback only, and never SO_REUSEPORT: another process must not be able
  // to share the port and read the redirect.
  server->http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);  // a restarted process must not hold the port
  });
  int port = -1;
  for (std::uint16_t candidate : config.ports) {
    if (server->http.bind_to_port("127.0.0.1", candidate)) {
      port = candidate;
      break;
    }
  }
  if (port < 0 && config.ports.empty()) port = server->http.bind_to_any_port("127.0.0.1");
  if (port <= 0) return std::unexpected(std::string("Failed to start the OAuth server: no port"));

  const std::string page = config.response.value_or(kDefaultPage);
  const auto bound = static_cast<std::uint16_t>(port);
  OauthEventSink sink = sink_;
  server->http.Get(".*", [page, bound, sink](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Full-Url")) {
      const std::string url = req.get_header_value("Full-Url");
      if (auto error = url_parse_error(url)) {
        sink("oauth://invalid-url", dump_compact(Json(*error)));
      } else {
        sink("oauth://url", dump_compact(Json(url)));
      }
    }
    res.status = 200;
    res.set_content(
        oauth_response_page(page, host_is_localhost(req.get_header_value("Host")), bound),
        "text/html; charset=utf-8");
  });
  Server* raw = server.get();
  server->thread = std::thread([raw] { raw->http.listen_after_bind(); });
  // A stop() that comes before the accept loop runs would be lost: answer the
  // port only once the server is accepting.
  for (int i = 0; i < 5000 && !raw->http.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::lock_guard lock(mutex_);
  servers_[bound] = std::move(server);
  return bound;
}

std::expected<void, std::string> OauthLoopback::cancel(std::uint16_t port) {
  std::unique_ptr<Server> server;
  {
    std::lock_guard lock(mutex_);
    auto it = servers_.find(port);
    if (it == servers_.end())
      return std::unexpected(fmt::format("no OAuth server on port {}", port));
    server = std::move(it->second);
    servers_.erase(it);
  }
  server->http.stop();
  if (server->thread.joinable()) server->thread.join();
  return {};
}

}  // namespace tabrelle::desktop
