// The local account service: stands in for the product backend's token
// exchange when the whole product runs on one machine (scripts/run.sh without
// real account values). Listens on 127.0.0.1 only; never part of a release.
//
//   tabrelle-local-account --port 9098 --project demo-tabrelle --origin tabrelle://localhost
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "account_service/bounded_server.h"
#include "account_service/exchange.h"

namespace {

using namespace tabrelle::local_account;

struct Options {
  int port = 0;
  ServiceConfig config;
};

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--port") {
      options.port = std::atoi(value.c_str());
    } else if (name == "--project") {
      options.config.project_id = value;
    } else if (name == "--origin") {
      options.config.page_origin = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && options.port > 0 && options.port < 65536 &&
         !options.config.project_id.empty() && !options.config.page_origin.empty();
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s --port <port> --project <demo-project> --origin <page origin>\n",
                 argv[0]);
    return 2;
  }

  // SIGINT and SIGTERM end the service: a thread waits for them, so no
  // handler runs inside the server's code.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Bounded connections: idle or dribbling clients cannot hold every thread
  // while a real sign-in waits.
  BoundedServer server;
  // The library's default adds SO_REUSEPORT, which would let a second service share the port.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_payload_max_length(64 * 1024);
  const auto serve = [&](const httplib::Request& req, httplib::Response& res) {
    ServiceRequest request{.method = req.method,
                           .path = req.path,
                           .origin = std::nullopt,
                           .content_type = req.get_header_value("Content-Type"),
                           .body = req.body};
    if (req.has_header("Origin")) request.origin = req.get_header_value("Origin");
    const auto response = answer(options.config, request, now_seconds(), random_opaque_token);
    res.status = response.status;
    for (const auto& [name, value] : response.headers) res.set_header(name, value);
    if (!response.body.empty()) res.set_content(response.body, "application/json");
    // One line per request; never the tokens.
    std::printf("account service: %s %s -> %d\n", req.method.c_str(), req.path.c_str(),
                response.status);
    std::fflush(stdout);
  };
  server.Post(".*", serve);
  server.Options(".*", serve);
  server.Get(".*", serve);
  server.Put(".*", serve);
  server.Delete(".*", serve);
  if (!server.bind_to_port("127.0.0.1", options.port)) {
    std::fprintf(stderr, "account service: cannot listen on 127.0.0.1:%d (is it in use?)\n",
                 options.port);
    return 1;
  }
  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    server.stop();
  });
  std::printf("account service: listening on http://127.0.0.1:%d for %s\n", options.port,
              options.config.page_origin.c_str());
  std::fflush(stdout);
  server.listen_after_bind();
  // The server stopped on its own (it cannot listen): wake the signal thread.
  if (stopper.joinable()) {
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  return 0;
}
