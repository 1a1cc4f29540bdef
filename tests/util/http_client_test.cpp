/*
 * Drives the HTTP client against real loopback servers and checks headers, redirects, address
 * filtering, streaming, time-outs, cancellation and size limits, along with the text helpers for
 * status lines, forms and lossy UTF-8. Scripted servers send fixed bytes after fixed delays where
 * timing or raw text matters, while cpp-httplib serves the cases that need routing or compression.
 * A request can fail in two places: the send returns an error if no usable response head arrives,
 * and reading the body returns its own error later. Delays and limits are spaced widely so that
 * the outcome does not hang on exact scheduling.
 */
#include "util/http_client.h"

#include <gtest/gtest.h>

#include <httplib.h>
#include <atomic>

#include <thread>

#include "util/http_client_text.h"
#include "util/scripted_http_server.h"

namespace tabrelle::http {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedHttpServer;
using testing::ScriptStep;

// A failed creation is recorded with EXPECT because the ASSERT macros return without a value and
// so cannot be used in a function that returns a client.
HttpClient make_client(ClientOptions options = {}) {
  auto client = HttpClient::create(std::move(options));
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

// A cpp-httplib server on a free loopback port, served on its own thread.
class LoopbackServer {
 public:
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Binding comes before the thread starts, so the port is known and url() works once the
    // constructor ends. The wait below keeps a caller, or the destructor's stop(), from running
    // ahead of the listening loop.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // stop() makes the listening call return, which lets join() finish. The join cannot be left out:
  // destroying a std::thread that is still joinable terminates the program.
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpClientTest, SendsHeadersInGivenOrderAndBody) {
  ScriptedHttpServer server({{ScriptedHttpServer::head(201, "Created") + "done"}});
  auto client = make_client();
  HttpRequest request{"POST",
                      server.url("/v1/things"),
                      {{"Zeta", "1"}, {"Content-Type", "application/json"}, {"Alpha", "2"}},
                      R"({"a":1})"};
  auto response = client.send(request);
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status(), 201);
  EXPECT_EQ(response->status_line(), "201 Created");
  EXPECT_EQ(response->read_all().value(), "done");

  auto raw = server.requests().at(0);
  EXPECT_TRUE(raw.starts_with("POST /v1/things HTTP/1.1\r\n")) << raw;
  EXPECT_EQ(server.last_body(), R"({"a":1})");
  // The client may add headers of its own, so the three given ones are filtered out first and then
  // compared as a list, which checks their relative order as well as their values.
  std::vector<std::string> ours;
  for (const auto& line : server.last_header_lines())
    if (line.starts_with("Zeta") || line.starts_with("Content-Type") || line.starts_with("Alpha"))
      ours.push_back(line);
  EXPECT_EQ(ours,
            (std::vector<std::string>{"Zeta: 1", "Content-Type: application/json", "Alpha: 2"}));
  // An Expect header would ask the server for an interim answer before the body, and the script
  // sends nothing but the final 201.
  for (const auto& line : server.last_header_lines())
    EXPECT_FALSE(line.starts_with("Expect")) << line;
}

TEST(HttpClientTest, AsksForGzipAndDecompressesUnlessCallerChoseEncoding) {
  std::string seen_encoding;
  // The handler runs on a server thread, so the string it writes is shared with the test body and
  // needs the lock on both sides.
  std::mutex mutex;
  const std::string text(5000, 'x');
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/text", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      seen_encoding = req.get_header_value("Accept-Encoding");
      res.set_content(text, "text/plain");
    });
  });
  auto client = make_client();
  auto response = client.send({"GET", server.url("/text"), {}, ""});
  ASSERT_TRUE(response.has_value()) << response.error();
  // The header still says gzip although the body is handed out decompressed, so it describes what
  // was sent and not what read_all() returns.
  EXPECT_EQ(response->header("content-encoding").value_or(""), "gzip");
  EXPECT_EQ(response->read_all().value(), text);
  {
    // The lock ends with this block. Were it still held during the next send, the handler would
    // wait for it and the request could not be answered.
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen_encoding, "gzip");
  }

  auto identity = client.send({"GET", server.url("/text"), {{"Accept-Encoding", "identity"}}, ""});
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->read_all().value(), text);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen_encoding, "identity");
}

TEST(HttpClientTest, RedirectsAreFollowedOnlyWhenAsked) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/from",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to"); });
    s.Get("/to", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("arrived", "text/plain");
    });
    s.Get("/loop",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  });

  // With default options a redirect is an ordinary response: the send succeeds and the caller sees
  // the 302 and its Location.
  auto plain = make_client().send({"GET", server.url("/from"), {}, ""});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->status(), 302);
  EXPECT_EQ(plain->header("Location").value_or(""), "/to");

  // /from needs one hop and stays within the three allowed. /loop points to itself, so it uses
  // them up and the send becomes an error.
  auto following = make_client({.max_redirects = 3});
  auto followed = following.send({"GET", server.url("/from"), {}, ""});
  ASSERT_TRUE(followed.has_value()) << followed.error();
  EXPECT_EQ(followed->status(), 200);
  EXPECT_EQ(followed->final_url(), server.url("/to"));
  EXPECT_EQ(followed->read_all().value(), "arrived");

  auto looping = following.send({"GET", server.url("/loop"), {}, ""});
  ASSERT_FALSE(looping.has_value());
  EXPECT_NE(looping.error().find("redirect"), std::string::npos) << looping.error();
}

TEST(HttpClientTest, RefusesSchemesOtherThanHttpAndHttpsAlsoInRedirects) {
  auto file = make_client().send({"GET", "file:///etc/hostname", {}, ""});
  EXPECT_FALSE(file.has_value());

  // The first hop is plain HTTP and passes; the forbidden scheme appears only in the Location.
  // Redirects must be on here, since otherwise the 302 itself would come back as a success.
  ScriptedHttpServer server(
      {{"HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\n"
        "Content-Length: 0\r\nConnection: close\r\n\r\n"}});
  auto redirected = make_client({.max_redirects = 5}).send({"GET", server.url("/"), {}, ""});
  ASSERT_FALSE(redirected.has_value());
}

TEST(HttpClientTest, PeerFilterSeesResolvedAddressAndCanVeto) {
  ScriptedHttpServer server({{ScriptedHttpServer::head(200, "OK") + "hello"}});
  PeerAddress seen;
  // The filter's error text must reach the caller unchanged. It captures seen by reference, so
  // seen is declared before the client that holds the callback.
  auto veto =
      make_client({.peer_filter = [&](const PeerAddress& peer) -> std::expected<void, std::string> {
        seen = peer;
        return std::unexpected("loopback addresses are not allowed");
      }});
  auto refused = veto.send({"GET", server.url("/"), {}, ""});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "loopback addresses are not allowed");
  EXPECT_EQ(seen.ip, "127.0.0.1");
  EXPECT_EQ(seen.port, server.port());
  // The veto takes effect before a request is sent, so the server has recorded none and its
  // scripted answer is still there for the second client.
  EXPECT_TRUE(server.requests().empty());

  auto allow = make_client(
      {.peer_filter = [](const PeerAddress&) -> std::expected<void, std::string> { return {}; }});
  auto allowed = allow.send({"GET", server.url("/"), {}, ""});
  ASSERT_TRUE(allowed.has_value()) << allowed.error();
  EXPECT_EQ(allowed->read_all().value(), "hello");
}

TEST(HttpClientTest, StreamsBodyPiecesAsTheyArrive) {
  // A step's delay runs before its text is sent, so the pieces leave at about 0, 150 and 300 ms.
  ScriptedHttpServer server(
      {{ScriptedHttpServer::head(200, "OK") + "first"}, {"second", 150ms}, {"third", 150ms}});
  auto response = make_client().send({"GET", server.url("/"), {}, ""});
  ASSERT_TRUE(response.has_value());
  std::vector<std::string> pieces;
  for (;;) {
    // The result has two layers: the outer one holds a read error, the inner one is empty at the
    // end of the body. Hence the double dereference once both have been checked.
    auto chunk = response->next_chunk();
    ASSERT_TRUE(chunk.has_value()) << chunk.error();
    if (!*chunk) break;
    pieces.push_back(**chunk);
  }
  // Pieces sent apart arrive apart (a very late reader may see two joined).
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], "first");
  std::string joined;
  for (const auto& p : pieces) joined += p;
  EXPECT_EQ(joined, "firstsecondthird");
  // The end stays the end.
  EXPECT_FALSE(response->next_chunk().value().has_value());
}

TEST(HttpClientTest, ReadTimeoutAppliesToHeadAndBetweenReads) {
  {
    // No head within the read time-out: the send fails.
    ScriptedHttpServer server({{ScriptedHttpServer::head(200, "OK"), 1500ms}});
    auto response = make_client({.read_timeout = 300ms}).send({"GET", server.url("/"), {}, ""});
    ASSERT_FALSE(response.has_value());
    EXPECT_NE(response.error().find("timed out"), std::string::npos) << response.error();
  }
  {
    // A stall after some body: the read fails, what came before was delivered.
    ScriptedHttpServer server({{ScriptedHttpServer::head(200, "OK") + "early"}, {"late", 1500ms}});
    // The head and first piece arrive at once, so send() succeeds; the 1500 ms gap after them then
    // breaks the 300 ms limit on the second read.
    auto response = make_client({.read_timeout = 300ms}).send({"GET", server.url("/"), {}, ""});
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->next_chunk().value().value_or(""), "early");
    auto stalled = response->next_chunk();
    ASSERT_FALSE(stalled.has_value());
    EXPECT_NE(stalled.error().find("timed out"), std::string::npos) << stalled.error();
  }
  {
    // Slow but steady pieces never trip the read time-out.
    ScriptedHttpServer server(
        {{ScriptedHttpServer::head(200, "OK") + "a"}, {"b", 100ms}, {"c", 100ms}, {"d", 100ms}});
    auto response = make_client({.read_timeout = 1000ms}).send({"GET", server.url("/"), {}, ""});
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->read_all().value(), "abcd");
  }
}

TEST(HttpClientTest, CancelEndsTheRequestInFlightAndHandsOutNothingMore) {
  std::atomic<bool> stop{false};
  ScriptedHttpServer server(
      {{ScriptedHttpServer::head(200, "OK") + "early"}, {"held", 200ms}, {"late", 3000ms}});
  // The callback is still consulted while the body is read, after the temporary client is gone.
  // The flag it captures by reference must therefore outlive the response.
  auto response = make_client({.cancelled = [&] {
                    return stop.load();
                  }}).send({"GET", server.url("/"), {}, ""});
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->next_chunk().value().value_or(""), "early");
  std::this_thread::sleep_for(400ms);  // "held" has arrived and waits in the client
  stop = true;
  const auto start = std::chrono::steady_clock::now();
  // A piece is already waiting, yet the read must return the cancel error: cancellation wins over
  // data that has been received but not handed out.
  auto after = response->next_chunk();
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), http::kCancelledText);
  // The next piece is still more than two seconds away, so a quick return shows that the read did
  // not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  {
    // A stop while the server sends nothing ends the wait too.
    std::atomic<bool> later{false};
    ScriptedHttpServer quiet({{ScriptedHttpServer::head(200, "OK") + "a"}, {"b", 3000ms}});
    auto waiting = make_client({.cancelled = [&] {
                     return later.load();
                   }}).send({"GET", quiet.url("/"), {}, ""});
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->next_chunk().value().value_or(""), "a");
    // The flag is set from another thread because this one is blocked in next_chunk(). The jthread
    // joins when the block ends, before the flag declared earlier is destroyed.
    std::jthread stopper([&] {
      std::this_thread::sleep_for(200ms);
      later = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    auto stalled = waiting->next_chunk();
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error(), http::kCancelledText);
    // The stop comes at about 200 ms and the next piece at 3000 ms, so 1500 ms separates a
    // cancelled wait from one that ended with data.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
  }
}

TEST(HttpClientTest, TotalTimeoutBoundsTheWholeBody) {
  // No single gap exceeds 200 ms, but the pieces add up to 800 ms. The 500 ms budget runs out
  // between "c" at 400 and "d" at 600.
  ScriptedHttpServer server({{ScriptedHttpServer::head(200, "OK") + "a"},
                             {"b", 200ms},
                             {"c", 200ms},
                             {"d", 200ms},
                             {"e", 200ms}});
  auto response = make_client({.total_timeout = 500ms}).send({"GET", server.url("/"), {}, ""});
  ASSERT_TRUE(response.has_value());
  auto all = response->read_all();
  ASSERT_FALSE(all.has_value());
  EXPECT_NE(all.error().find("timed out"), std::string::npos) << all.error();
}

TEST(HttpClientTest, BodySizeCapFailsTheRead) {
  ScriptedHttpServer server({{ScriptedHttpServer::head(200, "OK") + std::string(10000, 'z')}});
  // The cap applies to the body, so the send succeeds and the 10000 bytes fail on reading, with
  // the limit named in the message.
  auto response = make_client({.max_body_bytes = 4096}).send({"GET", server.url("/"), {}, ""});
  ASSERT_TRUE(response.has_value());
  auto all = response->read_all();
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error(), "response body is larger than 4096 bytes");
}

TEST(HttpClientTest, ConnectionFailureIsASendError) {
  std::uint16_t dead_port;
  {
    // This server exists just to obtain a port. It is destroyed at the end of the block, so the
    // connection attempt below should find nothing listening there.
    ScriptedHttpServer server(std::vector<ScriptStep>{});
    dead_port = server.port();
  }
  auto response = make_client({.connect_timeout = 2s})
                      .send({"GET", "http://127.0.0.1:" + std::to_string(dead_port) + "/", {}, ""});
  ASSERT_FALSE(response.has_value());
  EXPECT_FALSE(response.error().empty());
}

TEST(HttpClientTest, StatusTextUsesCanonicalReasonPhrases) {
  struct Case {
    int status;
    // 529 has no standard phrase and gets a fixed placeholder, so the text is never empty after
    // the number.
    const char* text;
  } cases[] = {{200, "200 OK"},
               {401, "401 Unauthorized"},
               {403, "403 Forbidden"},
               {429, "429 Too Many Requests"},
               {500, "500 Internal Server Error"},
               {529, "529 <unknown status code>"}};
  for (const auto& c : cases) EXPECT_EQ(status_text(c.status), c.text);

  // The server's own phrase does not matter (HTTP/2 sends none).
  ScriptedHttpServer server({{ScriptedHttpServer::head(429, "Slow Down Please") + "{}"}});
  auto response = make_client().send({"GET", server.url("/"), {}, ""});
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status_line(), "429 Too Many Requests");
}

TEST(HttpClientTest, FormEncoding) {
  // A space becomes + and a real + becomes %2B, so the two stay distinct. Escaping & and = inside
  // values keeps them from being read as separators, and pairs keep their given order.
  EXPECT_EQ(form_body({{"grant_type", "refresh_token"}, {"code", "a b+c/d=e&f~*"}}),
            "grant_type=refresh_token&code=a+b%2Bc%2Fd%3De%26f%7E*");
}

TEST(Utf8LossyTest, ReplacesInvalidSequencesAndJoinsSplitCharacters) {
  // E2 82 is a valid start of a longer character, so the pair gives one replacement mark. ED
  // cannot be followed by A0, so each of the three surrogate bytes gives its own.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated at the end
      {"\xE2\x82x", "\xEF\xBF\xBDx"},                            // truncated before ASCII
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;

  // The same texts fed one byte at a time decode the same.
  for (const auto& c : cases) {
    // A decoder keeps unfinished bytes between calls, so each case needs a fresh one.
    Utf8StreamDecoder decoder;
    std::string out;
    for (char byte : c.in) out += decoder.feed(std::string_view(&byte, 1));
    // A cut-off character such as E2 82 could still be completed by the next feed, so its
    // replacement mark has to come from finish().
    out += decoder.finish();
    EXPECT_EQ(out, c.out) << c.in;
  }
}

}  // namespace
}  // namespace tabrelle::http
