/*
 * Wraps a general loopback HTTP server so that a single matching redirect passes its address to a
 * handler. The request callback and stop() both take the handler by swapping it out under one
 * mutex, so whichever comes first has it and the other finds it empty.
 */
#include "auth/oauth_loopback_server.h"

#include <mutex>

#include "util/loopback_http_server.h"

namespace tabrelle::auth {

// Shared by the server object and the request callback, so it lives as long as either of them.
struct OAuthLoopbackServer::Delivery {
  std::mutex mutex;
  Handler handler;  // emptied by the one delivery or by stop()
};

OAuthLoopbackServer::OAuthLoopbackServer(std::unique_ptr<http::LoopbackHttpServer> server,
                                         std::shared_ptr<Delivery> delivery)
    : server_(std::move(server)), delivery_(std::move(delivery)) {}

OAuthLoopbackServer::~OAuthLoopbackServer() {
  stop();
}

std::uint16_t OAuthLoopbackServer::port() const {
  return server_->port();
}

void OAuthLoopbackServer::stop() {
  server_->stop();
  // Declared before the lock and therefore destroyed after it: whatever the handler captured is
  // released with the mutex already free.
  Handler dropped;
  std::lock_guard lock(delivery_->mutex);
  dropped.swap(delivery_->handler);  // closes the hand-over if nothing was delivered
}

std::expected<std::unique_ptr<OAuthLoopbackServer>, std::string> OAuthLoopbackServer::start(
    const std::vector<std::uint16_t>& ports, Options options, Handler handler) {
  auto delivery = std::make_shared<Delivery>();
  delivery->handler = std::move(handler);
  http::LoopbackLimits limits;
  limits.max_request_bytes = 8 * 1024;
  limits.read_timeout = std::chrono::seconds(5);
  limits.max_connections = 16;
  auto server = http::LoopbackHttpServer::start(
      ports, limits,
      [delivery, options = std::move(options)](const http::LoopbackRequest& request) {
        http::LoopbackResponse refused{400, "text/plain; charset=utf-8", "Bad Request", false};
        if (request.path() != options.callback_path) return refused;
        // Compared whole and byte for byte; the last "state" of the query counts.
        if (http::query_parameter(request.query(), "state") != options.expected_state)
          return refused;
        Handler deliver;
        {
          std::lock_guard lock(delivery->mutex);
          // Taken under the lock but called outside it. A second matching request finds the
          // handler empty and gets the 400 answer.
          deliver.swap(delivery->handler);
        }
        if (!deliver) return refused;
        std::string host = request.header("Host").value_or("");
        if (host.empty()) host = "localhost";
        // The handler expects an absolute address, so it is rebuilt from the Host header and the
        // request target.
        deliver("http://" + host + request.target);
        return http::LoopbackResponse{200, "text/html; charset=utf-8", options.page, true};
      });
  if (!server) return std::unexpected(server.error());
  return std::unique_ptr<OAuthLoopbackServer>(
      new OAuthLoopbackServer(std::move(*server), std::move(delivery)));
}

}  // namespace tabrelle::auth
