// The account service's server under clients that hold connections open:
// idle ones and ones that dribble a request a byte at a time.
#include "account_service/bounded_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tabrelle::local_account {
namespace {

using namespace std::chrono_literals;

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server ended the connection (end of stream or reset).
bool closed_by_server(int fd) {
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

class BoundedServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/ping", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("pong", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    listener_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    for (int fd : held_) ::close(fd);
    server_.stop();
    listener_.join();
  }

  int hold_connection() {
    const int fd = connect_to(port_);
    if (fd >= 0) held_.push_back(fd);
    return fd;
  }

  // Few threads and waiting places, so that a handful of clients fill them.
  BoundedServer server_{ConnectionLimits{.threads = 4, .waiting = 16}};
  int port_ = 0;
  std::thread listener_;
  std::vector<int> held_;
};

TEST_F(BoundedServerTest, ARequestIsAnsweredBehindIdleAndDribblingConnections) {
  // More idle connections than threads and waiting places together, and
  // more dribblers than threads: with a fixed set of threads, each held for a
  // read time-out per byte a dribbler sends, the request below would never
  // get one.
  for (int i = 0; i < 100; ++i) ASSERT_GE(hold_connection(), 0);
  std::vector<int> dribblers;
  for (int i = 0; i < 16; ++i) dribblers.push_back(hold_connection());
  std::atomic<bool> dribbling = true;
  std::thread dribble([&] {
    const std::string request = "GET /ping HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    for (std::size_t at = 0; dribbling; at = (at + 1) % request.size()) {
      for (int fd : dribblers) ::send(fd, &request[at], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(100ms);
    }
  });

  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(30, 0);
  client.set_read_timeout(30, 0);
  // The first tries may land on a connection closed unanswered while the
  // waiting places are full; a client tries again. Three minutes stand for "never".
  std::string body;
  httplib::Error last = httplib::Error::Success;
  const auto give_up = std::chrono::steady_clock::now() + 180s;
  while (body.empty() && std::chrono::steady_clock::now() < give_up) {
    if (auto result = client.Get("/ping")) {
      body = result->body;
    } else {
      last = result.error();
      std::this_thread::sleep_for(500ms);
    }
  }
  dribbling = false;
  dribble.join();
  EXPECT_EQ(body, "pong") << httplib::to_string(last);
}

TEST_F(BoundedServerTest, AConnectionThatNeverFinishesItsRequestIsClosed) {
  const int fd = hold_connection();
  ASSERT_GE(fd, 0);
  const std::string request = "GET /ping HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  bool closed = false;
  // A byte every 100 ms never lets a per-read time-out pass; only a bound on
  // the connection's life ends it. Two minutes stand for "never".
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  for (std::size_t at = 0; !closed && std::chrono::steady_clock::now() < give_up;
       at = (at + 1) % request.size()) {
    ::send(fd, &request[at], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    std::this_thread::sleep_for(100ms);
    closed = closed_by_server(fd);
  }
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace tabrelle::local_account
