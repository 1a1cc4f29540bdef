#pragma once
// A loopback HTTP server that waits for one OAuth redirect: it answers every
// request with a fixed page, hands the full address of the first request to
// the callback path to its handler, and then stops listening. It binds the IPv4
// loopback address with SO_REUSEADDR only, so a second server can never share
// the port.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tabrelle::auth {

class OAuthLoopbackServer {
 public:
  using Handler = std::function<void(std::string redirect_url)>;

  // Binds the first port of `ports` that can be bound and serves on a thread of
  // its own; fails with the operating system's error when none can be bound.
  static std::expected<std::unique_ptr<OAuthLoopbackServer>, std::string> start(
      const std::vector<std::uint16_t>& ports, std::string callback_path, std::string page,
      Handler handler);

  ~OAuthLoopbackServer();
  OAuthLoopbackServer(const OAuthLoopbackServer&) = delete;
  OAuthLoopbackServer& operator=(const OAuthLoopbackServer&) = delete;

  std::uint16_t port() const;

  // Stops listening and waits for the serving thread; safe to call again.
  void stop();

  struct Impl;

 private:
  explicit OAuthLoopbackServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tabrelle::auth
