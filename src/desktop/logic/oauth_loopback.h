#pragma once
// Loopback HTTP servers for OAuth redirects started by the page: each serves
// the given response page on 127.0.0.1 with a small script that sends the
// browser's full address (fragment included) back to "/cb"; that address is
// announced to the page as the event "oauth://url".
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tabrelle::desktop {

struct OauthConfig {
  std::vector<std::uint16_t> ports;  // tried in order; none: the system picks one
  std::optional<std::string> response;
};

// (event name, payload as JSON text)
using OauthEventSink = std::function<void(const std::string&, const std::string&)>;

// The page with the redirect script inserted into its head.
std::string oauth_response_page(const std::string& page, bool localhost, std::uint16_t port);

// Empty when `text` is an absolute URL, else why it is not.
std::optional<std::string> url_parse_error(const std::string& text);

class OauthLoopback {
 public:
  explicit OauthLoopback(OauthEventSink sink);
  ~OauthLoopback();

  // Starts a server and answers its port.
  std::expected<std::uint16_t, std::string> start(const OauthConfig& config);
  // Stops the server on `port`; unknown ports are an error.
  std::expected<void, std::string> cancel(std::uint16_t port);

 private:
  struct Server;
  OauthEventSink sink_;
  std::mutex mutex_;
  std::map<std::uint16_t, std::unique_ptr<Server>> servers_;
};

}  // namespace tabrelle::desktop
