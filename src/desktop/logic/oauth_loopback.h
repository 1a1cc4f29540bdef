#pragma once
// Loopback HTTP servers for OAuth redirects started by the page: each serves
// the given response page on 127.0.0.1 with a small script that sends the
// browser's full address (fragment included) back to "/cb"; that address is
// announced to the page as the event "oauth://url". Only the redirect of the
// sign-in the server was started for is delivered: an http address on this
// server (localhost or 127.0.0.1 with its port) whose fragment carries the
// expected "state". Anything else is answered 400 and the server waits on,
// so a forged address cannot end a sign-in in progress. A server delivers
// one address and then stops; it also stops at its deadline. Only requests
// whose Host names this server are served, so a web site cannot reach it
// through a name that resolves to 127.0.0.1.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabrelle::desktop {

struct OauthConfig {
  std::vector<std::uint16_t> ports;  // tried in order; none: the system picks one
  std::optional<std::string> response;
  std::chrono::milliseconds lifetime = std::chrono::minutes(5);  // then the server stops
  std::string state;                                             // the sign-in's "state"; required
};

// (event name, payload as JSON text)
using OauthEventSink = std::function<void(const std::string&, const std::string&)>;

// The page with the redirect script inserted into its head.
std::string oauth_response_page(const std::string& page, bool localhost, std::uint16_t port);

// Empty when `text` is an absolute URL, else why it is not.
std::optional<std::string> url_parse_error(const std::string& text);

// Whether `url` is the redirect a server on `port` waits for: an absolute
// http address on localhost or 127.0.0.1 with that port, whose fragment
// carries `state` (compared whole, the last "state" counting).
bool is_expected_redirect(const std::string& url, std::uint16_t port, std::string_view state);

// Whether a Host header names the loopback server on `port` ("localhost" in
// any case, or 127.0.0.1, with that port).
bool is_own_host(std::string_view host, std::uint16_t port);

class OauthLoopback {
 public:
  explicit OauthLoopback(OauthEventSink sink);
  ~OauthLoopback();

  // Starts a server and answers its port.
  std::expected<std::uint16_t, std::string> start(const OauthConfig& config);
  // Stops the server on `port`; unknown ports are an error. A server that has
  // delivered its address or reached its deadline counts as known until the
  // next start.
  std::expected<void, std::string> cancel(std::uint16_t port);

 private:
  struct Server;
  OauthEventSink sink_;
  std::mutex mutex_;
  std::map<std::uint16_t, std::unique_ptr<Server>> servers_;
};

}  // namespace tabrelle::desktop
