#pragma once
// The one HTTP client every outgoing request of the application goes through
// (libcurl underneath). It only speaks http and https, never follows a
// redirect unless asked to, always verifies TLS, asks for gzip bodies unless the
// caller chose an encoding itself (and decompresses them before the caller
// reads), and knows three time-outs: connect, whole request, and read (the
// longest wait for the response head and then between two reads of the body).
//
// A request is sent with `HttpClient::send`, which returns as soon as the
// response head has arrived; the body is then pulled piece by piece with
// `HttpResponse::next_chunk` (or whole with `read_all`), so a streamed answer
// reaches the caller as it arrives.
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

namespace tabrelle::http {

struct Header {
  std::string name;
  std::string value;

  friend bool operator==(const Header&, const Header&) = default;
};

// The address a connection is about to be opened to (after name resolution).
struct PeerAddress {
  std::string ip;  // textual form, e.g. "127.0.0.1" or "::1"
  bool ipv6 = false;
  std::uint16_t port = 0;
};

// Decides whether a connection to `peer` may be opened; an error text refuses it
// and fails the request with that text.
using PeerFilter = std::function<std::expected<void, std::string>(const PeerAddress& peer)>;

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{0};  // 0: libcurl's default
  std::chrono::milliseconds total_timeout{0};    // 0: no limit on the whole request
  std::chrono::milliseconds read_timeout{0};     // 0: no limit between two reads
  int max_redirects = 0;                         // 0: redirects are not followed
  std::size_t max_body_bytes = 0;                // 0: no cap (counted after decompression)
  PeerFilter peer_filter = nullptr;              // empty: every peer allowed
  // Whether the proxy variables of the environment (http_proxy, https_proxy,
  // all_proxy, no_proxy) apply. Through a proxy the peer filter only sees the
  // proxy's address, so a client that filters peers turns this off.
  bool environment_proxy = true;
  // Asked while the request runs (at least every 100 ms, and whenever data
  // arrives): true ends it at once with an error. Empty: never cancelled.
  std::function<bool()> cancelled = nullptr;
};

// The error text of a request ended because `cancelled` said so.
inline constexpr std::string_view kCancelledText = "the request was cancelled";

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;  // sent in this order
  std::string body;             // sent when not empty, or for POST/PUT/PATCH
};

// Checks that `url` is an absolute http or https URL: a URL without a scheme is
// an error, never guessed to be http.
std::expected<void, std::string> check_request_url(std::string_view url);

// Canonical reason phrase of a status code ("Too Many Requests"); HTTP/2 carries
// none on the wire. Unknown codes give "<unknown status code>".
std::string_view reason_phrase(int status);

// "429 Too Many Requests".
std::string status_text(int status);

// Percent-encodes a form value (application/x-www-form-urlencoded as browsers
// and HTTP clients write it: A-Z a-z 0-9 * - . _ stay, a space becomes "+").
std::string form_encode(std::string_view value);

// Decodes a form value or key: "+" is a space and %XX escapes become bytes; a
// malformed escape stays as it is. The result is bytes, not checked as UTF-8.
std::string form_decode(std::string_view text);

// Joins name=value pairs, each side form-encoded, with "&", in the given order.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);

class Transfer;

class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  int status() const;
  // "200 OK": the code and its canonical reason phrase.
  std::string status_line() const;
  bool is_success() const { return status() >= 200 && status() <= 299; }
  const std::vector<Header>& headers() const;
  // Value of the last header with that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  // Address of the answer, after any redirects that were followed.
  const std::string& final_url() const;

  // The next piece of the body, an empty optional at its end, or the transfer's
  // error (read failure, time-out, size cap). After the end or an error every
  // further call answers the same.
  std::expected<std::optional<std::string>, std::string> next_chunk();

  // The rest of the body as bytes.
  std::expected<std::string, std::string> read_all();

 private:
  friend class HttpClient;
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  std::unique_ptr<Transfer> transfer_;
};

class HttpClient {
 public:
  // Checks the options and that libcurl is usable.
  static std::expected<HttpClient, std::string> create(ClientOptions options);

  // Sends the request and waits for the response head. Fails with the
  // transport's error text when no response arrives (connection, TLS, name
  // resolution, time-out, refused peer), or with check_request_url's text.
  std::expected<HttpResponse, std::string> send(const HttpRequest& request) const;

  const ClientOptions& options() const { return options_; }

 private:
  explicit HttpClient(ClientOptions options) : options_(std::move(options)) {}
  ClientOptions options_;
};

}  // namespace tabrelle::http
