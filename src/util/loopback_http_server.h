#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for OAuth redirects. One thread serves
// every connection through poll(), so a client that connects and sends
// nothing holds up no one else. Requests are bounded: the request line and
// headers fit in a few KiB, a request must arrive whole within a short time,
// only GET is accepted, a request body is refused, and at most a fixed number
// of connections are open at once (a new one pushes out the oldest that is
// still reading). Every answer closes its connection.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/http_client.h"

namespace tabrelle::http {

struct LoopbackRequest {
  std::string method;
  std::string target;  // as on the request line: path, query, maybe a fragment
  std::vector<Header> headers;

  // Value of the last header with that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // The target up to "?" or "#".
  std::string_view path() const;
  // The target between "?" and "#"; empty without a query.
  std::string_view query() const;
};

struct LoopbackResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  // The server stops listening once this answer has been sent.
  bool stop_after = false;
};

struct LoopbackLimits {
  std::size_t max_request_bytes = 8 * 1024;      // request line and headers
  std::chrono::milliseconds read_timeout{3000};  // to receive a request, and to send its answer
  std::size_t max_connections = 16;
  std::chrono::milliseconds lifetime{0};  // 0: serves until stopped
};

// Value of the last `key` in an application/x-www-form-urlencoded query,
// decoded ("+" is a space, %XX escapes); empty optional when absent.
std::optional<std::string> query_parameter(std::string_view query, std::string_view key);

class LoopbackHttpServer {
 public:
  // Runs on the serving thread for each complete GET request.
  using Handler = std::function<LoopbackResponse(const LoopbackRequest&)>;

  // Binds 127.0.0.1 at the first port of `ports` that can be bound (a port the
  // system picks when `ports` is empty), with SO_REUSEADDR only and
  // close-on-exec, and serves on a thread of its own. Fails with the operating
  // system's error when no port can be bound.
  static std::expected<std::unique_ptr<LoopbackHttpServer>, std::string> start(
      const std::vector<std::uint16_t>& ports, LoopbackLimits limits, Handler handler);

  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const;
  // Whether the server still listens (not stopped, no stopping answer sent,
  // lifetime not over).
  bool listening() const;
  // Stops listening, closes every connection and waits for the serving thread;
  // safe to call again, not from the handler.
  void stop();

  struct State;

 private:
  explicit LoopbackHttpServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tabrelle::http
