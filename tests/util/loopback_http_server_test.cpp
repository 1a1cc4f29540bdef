#include "util/loopback_http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "util/raw_loopback_client.h"

namespace tabrelle::http {
namespace {

using namespace std::chrono_literals;
using tabrelle::testing::get_request;
using tabrelle::testing::RawClient;
using tabrelle::testing::round_trip;
using tabrelle::testing::status_of;

// A server that answers every GET with "ok" and counts the requests that
// reached its handler.
struct CountingServer {
  explicit CountingServer(LoopbackLimits limits = {}) {
    auto started = LoopbackHttpServer::start({}, limits, [this](const LoopbackRequest& r) {
      ++handled;
      last_target = r.target;
      return LoopbackResponse{200, "text/plain", "ok", r.path() == "/last"};
    });
    EXPECT_TRUE(started) << started.error();
    server = std::move(*started);
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }
  std::atomic<int> handled{0};
  std::string last_target;
  std::unique_ptr<LoopbackHttpServer> server;
};

TEST(LoopbackHttpServer, RequestsOutsideTheBoundsAreRefusedWithoutReachingTheHandler) {
  CountingServer s;
  const std::uint16_t port = s.server->port();
  struct Case {
    const char* label;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"headers over 8 KiB",
       get_request("/", s.host(), "X-Big: " + std::string(9000, 'a') + "\r\n"), 431},
      {"endless request line", "GET /" + std::string(20'000, 'a'), 431},
      {"POST", "POST /cb HTTP/1.1\r\nHost: " + s.host() + "\r\nContent-Length: 3\r\n\r\nabc", 405},
      {"512 MiB body announced",
       "PUT /cb HTTP/1.1\r\nHost: " + s.host() + "\r\nContent-Length: 536870912\r\n\r\n" +
           std::string(64 * 1024, 'b'),
       405},
      {"GET with a body", get_request("/", s.host(), "Content-Length: 5\r\n") + "hello", 413},
      {"GET with chunked body", get_request("/", s.host(), "Transfer-Encoding: chunked\r\n"), 413},
      {"no version", "GET /\r\n\r\n", 400},
      {"header without colon", "GET / HTTP/1.1\r\nHost " + s.host() + "\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    std::string answer = round_trip(port, c.request);
    EXPECT_EQ(status_of(answer), c.status) << c.label << ": " << answer.substr(0, 80);
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << c.label;
  }
  EXPECT_EQ(s.handled.load(), 0);

  // The server is still there and answers a proper request.
  std::string ok = round_trip(port, get_request("/a?b=1#c", s.host()));
  EXPECT_EQ(status_of(ok), 200);
  EXPECT_TRUE(ok.ends_with("\r\n\r\nok")) << ok;
  EXPECT_NE(ok.find("Content-Length: 2\r\n"), std::string::npos);
  EXPECT_EQ(s.handled.load(), 1);
  EXPECT_EQ(s.last_target, "/a?b=1#c");
}

TEST(LoopbackHttpServer, SilentClientsNeitherBlockARealRequestNorStayForever) {
  LoopbackLimits limits;
  limits.read_timeout = 500ms;
  limits.max_connections = 4;
  CountingServer s(limits);
  const std::uint16_t port = s.server->port();

  // Eight clients connect and send nothing: more than the cap, so the oldest
  // are pushed out, and none of them holds up the request that follows.
  std::vector<std::unique_ptr<RawClient>> silent;
  for (int i = 0; i < 8; ++i) {
    silent.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(silent.back()->connected());
  }
  std::string answer = round_trip(port, get_request("/real", s.host()));
  EXPECT_EQ(status_of(answer), 200) << answer;
  EXPECT_EQ(s.handled.load(), 1);

  // Every silent client is closed by the server (cap or read time-out).
  for (auto& client : silent) EXPECT_TRUE(client->closed_within(5s));

  // A client that sends half a request and stalls is closed too.
  RawClient stalled(port);
  stalled.send("GET /half HTTP/1.1\r\nHost: ");
  EXPECT_TRUE(stalled.closed_within(5s));
  EXPECT_EQ(s.handled.load(), 1);
}

TEST(LoopbackHttpServer, AStoppingAnswerEndsListeningAndStopIsIdempotent) {
  CountingServer s;
  const std::uint16_t port = s.server->port();
  EXPECT_TRUE(s.server->listening());
  std::string answer = round_trip(port, get_request("/last", s.host()));
  EXPECT_EQ(status_of(answer), 200);
  EXPECT_TRUE(answer.ends_with("ok"));
  for (int i = 0; i < 500 && s.server->listening(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(s.server->listening());
  RawClient after(port);
  EXPECT_FALSE(after.connected());
  s.server->stop();
  s.server->stop();
}

TEST(LoopbackHttpServer, LifetimeEndsTheServerAndPortsAreNotShared) {
  LoopbackLimits limits;
  limits.lifetime = 200ms;
  CountingServer s(limits);
  const std::uint16_t port = s.server->port();
  auto second = LoopbackHttpServer::start(
      {port}, {}, [](const LoopbackRequest&) { return LoopbackResponse{}; });
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("os error"), std::string::npos) << second.error();
  for (int i = 0; i < 500 && s.server->listening(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(s.server->listening());
  auto again = LoopbackHttpServer::start({port}, {},
                                         [](const LoopbackRequest&) { return LoopbackResponse{}; });
  EXPECT_TRUE(again) << again.error();
}

TEST(LoopbackHttpServer, QueryParameters) {
  struct Case {
    const char* query;
    const char* key;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {"code=a&state=s1", "state", "s1"},
      {"state=s1&state=s2", "state", "s2"},
      {"state=a%2Bb+c", "state", "a+b c"},
      {"st%61te=x", "state", "x"},
      {"state", "state", ""},
      {"states=x", "state", std::nullopt},
      {"", "state", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(query_parameter(c.query, c.key), c.value) << c.query;
}

}  // namespace
}  // namespace tabrelle::http
