#pragma once
// An HTTP server whose connections cannot hold it: each connection lives a
// bounded time from its accept, and connections beyond a bounded number
// waiting for a thread are closed at once. The library's own server keeps a
// fixed set of threads that idle or slowly dribbling clients can occupy for
// as long as they keep sending a byte now and then.
#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace tabrelle::local_account {

struct ConnectionLimits {
  std::size_t threads = 16;
  // Accepted connections waiting for a thread; one more is closed unanswered.
  std::size_t waiting = 256;
  // From the accept (or the end of the previous answer) to a request's first byte.
  std::chrono::milliseconds idle{2'000};
  // A connection's whole life from its accept: reading the request, answering, keeping it open.
  std::chrono::milliseconds lifetime{5'000};
};

class BoundedServer : public httplib::Server {
 public:
  explicit BoundedServer(ConnectionLimits limits = {});

 private:
  bool process_and_close_socket(socket_t sock) override;

  ConnectionLimits limits_;
};

}  // namespace tabrelle::local_account
