#pragma once
// The loopback server of the ChatGPT sign-in: it waits for the one browser
// redirect that carries this sign-in's `state`. That request gets the sign-in
// page, its full address goes to the handler, and the server stops listening.
// Every other request (another path, a missing or different state) is
// answered 400 and the server keeps waiting, so another local process cannot
// end or hijack a sign-in. Requests are bounded as util/loopback_http_server.h
// describes.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tabrelle::http {
class LoopbackHttpServer;
}

namespace tabrelle::auth {

class OAuthLoopbackServer {
 public:
  using Handler = std::function<void(std::string redirect_url)>;

  struct Options {
    std::string callback_path;
    std::string expected_state;
    std::string page;  // answered to the redirect
  };

  // Binds the first port of `ports` that can be bound and serves on a thread of
  // its own; fails with the operating system's error when none can be bound.
  static std::expected<std::unique_ptr<OAuthLoopbackServer>, std::string> start(
      const std::vector<std::uint16_t>& ports, Options options, Handler handler);

  ~OAuthLoopbackServer();
  OAuthLoopbackServer(const OAuthLoopbackServer&) = delete;
  OAuthLoopbackServer& operator=(const OAuthLoopbackServer&) = delete;

  std::uint16_t port() const;

  // Stops listening, waits for the serving thread and drops the handler when
  // nothing was delivered; safe to call again.
  void stop();

  struct Delivery;

 private:
  OAuthLoopbackServer(std::unique_ptr<http::LoopbackHttpServer> server,
                      std::shared_ptr<Delivery> delivery);
  std::unique_ptr<http::LoopbackHttpServer> server_;
  std::shared_ptr<Delivery> delivery_;
};

}  // namespace tabrelle::auth
