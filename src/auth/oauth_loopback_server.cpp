#include "auth/oauth_loopback_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace tabrelle::auth {

struct OAuthLoopbackServer::Impl {
  httplib::Server server;
  std::thread thread;
  std::uint16_t port = 0;
  std::mutex handler_mutex;
  Handler handler;  // emptied after the one delivery
  std::once_flag stopped;
};

OAuthLoopbackServer::OAuthLoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

OAuthLoopbackServer::~OAuthLoopbackServer() {
  stop();
}

std::uint16_t OAuthLoopbackServer::port() const {
  return impl_->port;
}

void OAuthLoopbackServer::stop() {
  std::call_once(impl_->stopped, [this] {
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    std::lock_guard lock(impl_->handler_mutex);
    impl_->handler = nullptr;  // closes the hand-over if nothing was delivered
  });
}

std::expected<std::unique_ptr<OAuthLoopbackServer>, std::string> OAuthLoopbackServer::start(
    const std::vector<std::uint16_t>& ports, std::string callback_path, std::string page,
    Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  Impl* raw = impl.get();

  // cpp-httplib sets SO_REUSEPORT by default on Linux, which would let a second
  // sign-in bind the same port and steal the redirect.
  impl->server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);  // a restarted process must not hold the port
  });
  // One answer per connection: a browser's idle keep-alive connection would
  // otherwise hold up stopping the server.
  impl->server.set_keep_alive_max_count(1);
  impl->server.Get(".*",
                   [raw, callback_path, page](const httplib::Request& req, httplib::Response& res) {
                     res.status = 200;
                     res.set_content(page, "text/html; charset=utf-8");
                     if (req.path != callback_path) return;
                     Handler deliver;
                     {
                       std::lock_guard lock(raw->handler_mutex);
                       deliver = std::move(raw->handler);
                       raw->handler = nullptr;
                     }
                     if (!deliver) return;
                     std::string host = req.get_header_value("Host");
                     if (host.empty()) host = "localhost:" + std::to_string(raw->port);
                     deliver("http://" + host + req.target);
                     raw->server.stop();  // one redirect is all this server is for
                   });

  std::string last_error = "no port to bind";
  for (std::uint16_t port : ports) {
    errno = 0;
    if (impl->server.bind_to_port("127.0.0.1", port)) {
      impl->port = port;
      impl->thread = std::thread([raw] { raw->server.listen_after_bind(); });
      // stop() only takes effect once the server runs; wait for that so an
      // early stop cannot leave the thread listening.
      for (int i = 0; i < 2000 && !raw->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return std::unique_ptr<OAuthLoopbackServer>(new OAuthLoopbackServer(std::move(impl)));
    }
    last_error =
        errno != 0 ? std::string(std::strerror(errno)) + " (os error " + std::to_string(errno) + ")"
                   : std::string("could not bind the port");
  }
  return std::unexpected(last_error);
}

}  // namespace tabrelle::auth
