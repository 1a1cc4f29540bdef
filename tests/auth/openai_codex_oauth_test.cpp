/*
 * Checks the browser sign-in from the authorize address to the stored tokens. The login command
 * under test starts a loopback server and opens an address through the app; BrowserApp stands in
 * for the browser and sends the redirect back to that server from its own thread. The command then
 * exchanges the code at a scripted token endpoint and saves the result. Tests set the endpoint and
 * the redirect first and then call login(), which blocks until the sign-in succeeds, fails or
 * times out. Further tests cover the address builder, the loopback server and the redirect slot by
 * themselves.
 */
#include "auth/openai_codex_oauth.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include "auth/codex_tokens.h"
#include "auth/oauth_loopback_server.h"
#include "configuration/call_command.h"
#include "configuration/test_database.h"
#include "engine/llm_providers/stream_test_support.h"
#include "util/base64.h"
#include "util/http_client.h"
#include "util/raw_loopback_client.h"
#include "util/scripted_http_server.h"

namespace tabrelle::auth {
namespace {

using namespace std::chrono_literals;
using tabrelle::testing::ScriptedHttpServer;
using tabrelle::testing::ScriptStep;

// Finds a port by binding to port 0, the value sin_port has after the zero initialisation, and
// asking which one the system chose. The socket is closed before the return, so that the server
// under test can bind the same port.
std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Returns the value as it stands in the address, still percent-encoded, or an empty string when
// the key is absent. The key goes into the pattern unescaped, so it must hold no regex characters.
// The "=" after it keeps "code_challenge" from matching "code_challenge_method=S256".
std::string query_value(const std::string& url, const std::string& key) {
  std::smatch m;
  if (std::regex_search(url, m, std::regex("[?&]" + key + "=([^&]*)"))) return m[1];
  return {};
}

// A browser that, when asked to open the authorize address, follows the
// redirect the test chose by sending it to the loopback server.
class BrowserApp : public tabrelle::testing::FakeApp {
 public:
  using FakeApp::FakeApp;
  // The threads use members of this object, so they must end before it goes. Destroying a
  // std::thread that was not joined would also terminate the program.
  ~BrowserApp() override {
    for (auto& t : threads_) t.join();
  }
  // Builds the redirect's query from the authorize address (its state).
  std::function<std::string(const std::string& authorize_url)> redirect_query;
  // Must be the port the login listens on; the fixture sets both to the same value.
  std::uint16_t port = 0;
  bool browser_missing = false;
  // Before the redirect: clients that connect and send nothing, and other
  // local requests (raw HTTP built from the authorize address) whose answers
  // are recorded in `refused_statuses`.
  int silent_clients = 0;
  std::vector<std::function<std::string(const std::string& authorize_url)>> other_requests;
  // Filled on the redirect thread without a lock. The redirect that lets the login succeed is sent
  // after the last entry, so a test may read this once login() has succeeded.
  std::vector<int> refused_statuses;

  // Returns without waiting for the redirect, which goes out on a separate thread, so the login
  // can go on to wait for it. The address is recorded first, even when the browser is then
  // reported missing.
  std::expected<void, std::string> open_url(const std::string& url) override {
    auto recorded = FakeApp::open_url(url);
    if (browser_missing) return std::unexpected("no browser found");
    if (redirect_query) {
      std::string target =
          "http://127.0.0.1:" + std::to_string(port) + "/auth/callback?" + redirect_query(url);
      std::vector<std::string> others;
      // The requests are built here, on the caller's thread, because url is a reference that may
      // not outlive this call. The thread gets copies.
      for (const auto& make : other_requests) others.push_back(make(url));
      threads_.emplace_back([this, target, others] {
        // Kept in the thread's outer scope so that these connections stay open while the requests
        // and the redirect below are sent.
        std::vector<std::unique_ptr<tabrelle::testing::RawClient>> silent;
        for (int i = 0; i < silent_clients; ++i)
          silent.push_back(std::make_unique<tabrelle::testing::RawClient>(port));
        for (const auto& request : others) {
          tabrelle::testing::RawClient client(port);
          client.send(request);
          refused_statuses.push_back(tabrelle::testing::status_of(client.read_all()));
        }
        // The time limit also bounds how long the destructor can wait in join().
        auto client = http::HttpClient::create({.total_timeout = 5s});
        auto page = client->send({"GET", target, {}, ""});
        // The page is read to its end, but its text is of no interest here; the loopback server's
        // own test compares it.
        if (page) (void)page->read_all();
      });
    }
    return recorded;
  }

 private:
  std::vector<std::thread> threads_;
};

// Gives each test its own callback port and a wait of 5 seconds, so a login that hangs fails soon.
// The overrides live outside the fixture and must be reset, since StatePkceAndAuthorizeUrl expects
// the address with port 1455.
class CodexSignIn : public tabrelle::testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    port_ = free_port();
    set_callback_port_for_tests(port_);
    set_login_wait_for_tests(5s);
    browser_.set_state(&state_);
    browser_.port = port_;
  }
  void TearDown() override {
    set_callback_port_for_tests(0);
    set_login_wait_for_tests(0ms);
    set_auth_base_for_tests("");
  }
  std::unique_ptr<ScriptedHttpServer> token_endpoint(int status, const std::string& body) {
    auto server = std::make_unique<ScriptedHttpServer>(
        std::vector<ScriptStep>{{ScriptedHttpServer::head(status, "X") + body}});
    set_auth_base_for_tests(server->base_url());
    return server;
  }
  // Runs the command on browser_ instead of the base fixture's app, so that opening the address
  // reaches BrowserApp::open_url(). Blocks the test until the command has its answer.
  CommandResult login() { return tabrelle::testing::call_command(browser_, "openai_codex_login"); }

  std::uint16_t port_ = 0;
  // As a member of the derived class it is destroyed, and its threads joined, before the state_ of
  // the base class that it points to.
  BrowserApp browser_;
};

TEST(CodexSignInPieces, StatePkceAndAuthorizeUrl) {
  const std::string state = generate_oauth_state();
  // 32 hex digits carry 16 bytes.
  EXPECT_TRUE(std::regex_match(state, std::regex("[0-9a-f]{32}"))) << state;
  EXPECT_NE(state, generate_oauth_state());

  auto [verifier, challenge] = generate_pkce_pair();
  // Base64 without padding holds 6 bits per character: 64 bytes are 512 bits and need 86
  // characters, and the 32 bytes of a SHA-256 digest are 256 bits and need 43.
  EXPECT_EQ(verifier.size(), 86u);
  EXPECT_EQ(challenge.size(), 43u);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // The S256 method hashes the verifier's text as sent, not the bytes that the text encodes.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  EXPECT_EQ(challenge, base64::encode_url_no_pad(
                           std::string_view(reinterpret_cast<char*>(digest), sizeof digest)));

  EXPECT_EQ(redirect_uri(), "http://localhost:1455/auth/callback");
  // The whole address is compared, so parameter order and encoding are fixed too: the spaces
  // between scopes are %20, not "+".
  EXPECT_EQ(build_authorize_url("CH_al-lenge", "0a1b"),
            "https://auth.openai.com/oauth/authorize?response_type=code"
            "&client_id=app_Qh3tVwLr8KzPn2YdMx6sBfJc"
            "&redirect_uri=http%3A%2F%2Flocalhost%3A1455%2Fauth%2Fcallback"
            "&scope=openid%20profile%20email%20offline_access"
            "&code_challenge=CH_al-lenge&code_challenge_method=S256&state=0a1b"
            "&id_token_add_organizations=true&codex_cli_simplified_flow=true&originator=wenmoth");
  // Pins the exact length of the page, so an edit to its text has to change this number as well.
  EXPECT_EQ(std::string_view(kSignInSuccessPage).size(), 485u);
}

TEST_F(CodexSignIn, HappyPathStoresTokensAndAnswersStatus) {
  const std::string access = llm::testing::access_token_for("acct-77");
  auto endpoint =
      token_endpoint(200, R"({"access_token":")" + access +
                              R"(","refresh_token":"ref-1","expires_in":3600,"id_token":"i"})");
  browser_.redirect_query = [](const std::string& url) {
    // Decoded, this code is "ab+c d". The exchange must encode it again as ab%2Bc+d, so a step
    // that skips the decoding or does it twice shows up in the body below.
    return "code=ab%2Bc+d&state=" + query_value(url, "state");
  };
  // The clock is not replaced in this fixture, so the expiry has just a lower bound: it is
  // computed after this moment.
  const std::int64_t before = now_millis();
  auto answer = login();
  ASSERT_TRUE(answer) << answer.error();
  auto status = Json::parse(*answer);
  EXPECT_EQ(status["logged_in"], true);
  EXPECT_EQ(status["account_id"], "acct-77");
  EXPECT_GE(status["expires_ms"].get<std::int64_t>(), before + 3'600'000);

  auto events = browser_.events();
  // A single event also means that the address for opening by hand is not announced when the
  // browser opens.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, kOpeningBrowserEvent);
  ASSERT_EQ(browser_.opened_urls().size(), 1u);
  const std::string url = browser_.opened_urls()[0];
  // The event carries the address as a JSON string, quotes included.
  EXPECT_EQ(events[0].second, Json(url).dump());
  EXPECT_EQ(query_value(url, "code_challenge_method"), "S256");

  // The exchange: the five fields in order, the code decoded, the verifier
  // matching the challenge that was sent.
  const std::string body = endpoint->last_body();
  std::smatch m;
  // The redirect address must be repeated here with the test's port. The group captures the
  // verifier, whose value differs from run to run.
  ASSERT_TRUE(std::regex_match(
      body, m,
      std::regex(
          "grant_type=authorization_code&client_id=app_Qh3tVwLr8KzPn2YdMx6sBfJc&code=ab%2Bc\\+d"
          "&code_verifier=([A-Za-z0-9_-]{86})&redirect_uri=http%3A%2F%2Flocalhost%3A" +
          std::to_string(port_) + "%2Fauth%2Fcallback")))
      << body;
  const std::string verifier = m[1];
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // Hashing the captured verifier must give the challenge from the authorize address, which proves
  // that both belong to one pair.
  EXPECT_EQ(
      query_value(url, "code_challenge"),
      base64::encode_url_no_pad(std::string_view(reinterpret_cast<char*>(digest), sizeof digest)));

  auto stored = read_codex_tokens(state_);
  EXPECT_EQ(stored.access, access);
  EXPECT_EQ(stored.refresh, "ref-1");
  EXPECT_EQ(stored.account_id, "acct-77");
}

// Each row ends the sign-in at a different step, and the tokens of an earlier sign-in have to
// survive. The first three rows fail on the redirect itself, so their endpoint answer "{}" must go
// unused; "exchanges" says whether a request to the endpoint is expected.
TEST_F(CodexSignIn, FailuresLeaveTheStoredSetAlone) {
  const std::string access = llm::testing::access_token_for("acct-77");
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> query;
    int status;
    std::string token_body;
    std::string error;
    bool exchanges;
  } cases[] = {
      {"oauth error with description",
       [](const std::string& url) {
         // The redirect also carries a code, and the error must still win, whichever of the two
         // comes first. The description is preferred to the error's short name when both are
         // given.
         return "error=access_denied&error_description=User+said+no&code=c&state=" +
                query_value(url, "state");
       },
       200, "{}", "OpenAI returned an OAuth error: User said no", false},
      {"oauth error alone",
       [](const std::string& url) {
         return "code=c&error=access_denied&state=" + query_value(url, "state");
       },
       200, "{}", "OpenAI returned an OAuth error: access_denied", false},
      {"no code", [](const std::string& url) { return "state=" + query_value(url, "state"); }, 200,
       "{}", "OAuth callback missing `code` query parameter", false},
      {"exchange refused",
       [](const std::string& url) { return "code=c&state=" + query_value(url, "state"); }, 400,
       R"({"error":"invalid_grant"})",
       R"(OpenAI token exchange failed (400): {"error":"invalid_grant"})", true},
      {"exchange error member",
       [](const std::string& url) { return "code=c&state=" + query_value(url, "state"); }, 200,
       R"({"error":"invalid_request","error_description":"Code expired"})",
       "OpenAI token exchange returned error: invalid_request \u2014 Code expired", true},
      {"exchange error without description",
       [](const std::string& url) { return "code=c&state=" + query_value(url, "state"); }, 200,
       R"({"error":"invalid_request"})", "OpenAI token exchange returned error: invalid_request",
       true},
      {"no refresh token",
       [](const std::string& url) { return "code=c&state=" + query_value(url, "state"); }, 200,
       R"({"access_token":")" + access + R"(","expires_in":5})",
       "Token response missing refresh_token", true},
      {"no account claim",
       [](const std::string& url) { return "code=c&state=" + query_value(url, "state"); }, 200,
       R"({"access_token":"opaque","refresh_token":"r","expires_in":5})",
       "Could not extract chatgpt_account_id from access token (malformed JWT?)", true},
      {"token body not JSON, tokens redacted",
       [](const std::string& url) { return "code=c&state=" + query_value(url, "state"); }, 200,
       R"({"access_token":"SECRET","refresh_token":"SECRET2","expires_in":"soon"})",
       R"(Token response was not valid JSON: invalid value: string for `expires_in`, expected i64 (body: {"access_token":"[redacted]","refresh_token":"[redacted]","expires_in":"soon"}))",
       true},
  };
  // Without an earlier set there would be nothing to show that a failed sign-in left it alone.
  ASSERT_TRUE(save_codex_tokens(state_, {"keep-a", "keep-r", 99, "keep-acct"}));
  for (const auto& c : cases) {
    // A new server for each row starts with no requests, so the count below belongs to this row.
    auto endpoint = token_endpoint(c.status, c.token_body);
    browser_.redirect_query = c.query;
    // The rows share one callback port, so this also needs each failed login to have released it.
    auto answer = login();
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), c.error) << c.name;
    EXPECT_EQ(endpoint->requests().size(), c.exchanges ? 1u : 0u) << c.name;
    auto stored = read_codex_tokens(state_);
    EXPECT_EQ(stored.access, "keep-a") << c.name;
    EXPECT_EQ(stored.account_id, "keep-acct") << c.name;
  }
}

// Sends eight idle connections and eight wrong requests before the real redirect. None of them may
// end the sign-in, block the server or reach the token endpoint.
TEST_F(CodexSignIn, RequestsWithoutTheRightStateAreRefusedAndTheSignInGoesOn) {
  const std::string access = llm::testing::access_token_for("acct-9");
  auto endpoint = token_endpoint(
      200, R"({"access_token":")" + access + R"(","refresh_token":"ref-9","expires_in":60})");
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  auto get = [host](std::string target) {
    return "GET " + target + " HTTP/1.1\r\n" + host + "\r\n";
  };
  auto state = [](const std::string& url) { return query_value(url, "state"); };
  browser_.silent_clients = 8;
  browser_.other_requests = {
      [&](const std::string& url) {
        // One digit short: 31 characters instead of 32.
        return get("/auth/callback?code=c&state=" + state(url).substr(1));
      },
      [&](const std::string& url) {
        std::string upper = state(url);
        // The state has lower-case hex digits, so this checks that the comparison respects case.
        for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
        return get("/auth/callback?code=c&state=" + upper);
      },
      [&](const std::string& url) {
        // The right value comes first, but a repeated state must be refused and not settled by
        // picking one.
        return get("/auth/callback?code=c&state=" + state(url) + "&state=x");
      },
      [&](const std::string&) { return get("/auth/callback?code=c"); },
      [&](const std::string&) { return get("/auth/callback?error=access_denied"); },
      [&](const std::string& url) { return get("/other?code=c&state=" + state(url)); },
      [&](const std::string& url) {
        // Announces a body of 512 MiB but sends 4096 bytes of it. The server has to refuse the
        // method from the head alone; waiting for the rest would hold up the sign-in.
        return "POST /auth/callback?code=c&state=" + state(url) + " HTTP/1.1\r\n" + host +
               "Content-Length: 536870912\r\n\r\n" + std::string(4096, 'x');
      },
      [&](const std::string& url) {
        // The state is right, but 16 KiB of padding makes the request head too large, which
        // answers 431.
        return get("/auth/callback?code=c&state=" + state(url) +
                   "&pad=" + std::string(16 * 1024, 'p'));
      },
  };
  browser_.redirect_query = [&](const std::string& url) { return "code=c&state=" + state(url); };
  auto answer = login();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(Json::parse(*answer)["account_id"], "acct-9");
  // Same order as other_requests: six with a wrong state or path, then the POST, then the
  // oversized head.
  EXPECT_EQ(browser_.refused_statuses, (std::vector<int>{400, 400, 400, 400, 400, 400, 405, 431}));
  EXPECT_EQ(endpoint->requests().size(), 1u);
}

TEST_F(CodexSignIn, PortInUseFailsAtOnceWithoutEventsAndSecondServerCannotShareIt) {
  // Held until the end of the test, so the port is still taken when login() runs below.
  auto first =
      OAuthLoopbackServer::start({port_}, {"/auth/callback", "s", "page"}, [](std::string) {});
  ASSERT_TRUE(first) << first.error();
  auto second =
      OAuthLoopbackServer::start({port_}, {"/auth/callback", "s", "page"}, [](std::string) {});
  EXPECT_FALSE(second);

  auto answer = login();
  ASSERT_FALSE(answer);
  const std::string p = std::to_string(port_);
  // The text between the two checked parts is the reason given for the failed start, which can
  // differ between systems.
  EXPECT_TRUE(
      answer.error().starts_with("Failed to start OAuth callback server on port " + p + ": "))
      << answer.error();
  EXPECT_TRUE(answer.error().ends_with(". Is another login already in progress, or is port " + p +
                                       " in use?"));
  // The server has to start before the address is announced or opened; otherwise the user would
  // see a sign-in page whose redirect has nowhere to go.
  EXPECT_TRUE(browser_.events().empty());
  EXPECT_TRUE(browser_.opened_urls().empty());
}

// When no browser opens, the login does not fail at once: it announces the address for opening by
// hand and keeps waiting. The wait is cut to 300 ms here, while the message keeps its fixed "5
// minutes".
TEST_F(CodexSignIn, NoBrowserEmitsManualUrlAndTimesOut) {
  set_login_wait_for_tests(300ms);
  browser_.browser_missing = true;
  auto answer = login();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Timed out waiting for ChatGPT sign-in (5 minutes)");
  auto events = browser_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, kOpeningBrowserEvent);
  EXPECT_EQ(events[1].first, kManualUrlEvent);
  // Both events must carry the same address, as the state and challenge in it belong to this one
  // sign-in.
  EXPECT_EQ(events[1].second, events[0].second);
  // The port is free again for the next sign-in.
  auto again =
      OAuthLoopbackServer::start({port_}, {"/auth/callback", "s", "page"}, [](std::string) {});
  EXPECT_TRUE(again) << again.error();
}

// Wrong requests get a 400 and leave the server listening; the first right one gets the page, is
// delivered once and ends the listening.
TEST(OAuthLoopbackServerTest, DeliversOnlyTheCallbackWithItsStateAndThenStops) {
  const std::uint16_t port = free_port();
  std::vector<std::string> delivered;
  // The callback may run on a thread of the server, so the list is locked on both sides.
  std::mutex mutex;
  auto server = OAuthLoopbackServer::start({port}, {"/auth/callback", "st8", "<html>ok</html>"},
                                           [&](std::string url) {
                                             std::lock_guard lock(mutex);
                                             delivered.push_back(url);
                                           });
  ASSERT_TRUE(server) << server.error();
  auto client = http::HttpClient::create({.total_timeout = 5s});
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Near misses: no state, a state that is just the start of "st8" or runs past it, a second empty
  // state, and a path with one more letter.
  for (const std::string target :
       {"/favicon.ico", "/auth/callback?code=1", "/auth/callback?code=1&state=st",
        "/auth/callback?code=1&state=st8x",
        "/auth/callback?code=1&state=st8&state=", "/auth/callbackX?state=st8"}) {
    auto refused = client->send({"GET", base + target, {}, ""});
    ASSERT_TRUE(refused) << target;
    EXPECT_EQ(refused->status(), 400) << target;
    // The refusal must not show the success page, whose text contains "ok".
    EXPECT_EQ(refused->read_all().value().find("ok"), std::string::npos);
  }
  auto page = client->send({"GET", base + "/auth/callback?code=1&state=st8", {}, ""});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status(), 200);
  EXPECT_TRUE(page->header("Content-Length").has_value());
  EXPECT_EQ(page->read_all().value(), "<html>ok</html>");
  // The server has stopped listening by itself.
  auto after = client->send({"GET", base + "/auth/callback?code=2&state=st8", {}, ""});
  // The page can arrive shortly before the listener closes, so the request is repeated for up to
  // 100 pauses of 10 ms, about one second, until it fails.
  for (int i = 0; i < 100 && after; ++i) {
    std::this_thread::sleep_for(10ms);
    after = client->send({"GET", base + "/auth/callback?code=2&state=st8", {}, ""});
  }
  EXPECT_FALSE(after);
  (*server)->stop();
  std::lock_guard lock(mutex);
  // The callback gets the full address, host and port included, and the second code sent during
  // the shutdown is not delivered.
  EXPECT_EQ(delivered, (std::vector<std::string>{base + "/auth/callback?code=1&state=st8"}));
}

TEST(RedirectSlotTest, FirstDeliveryWinsAndLateOnesAreDropped) {
  RedirectSlot slot;
  // The slot starts without a promise; the future has to be taken from it before the first
  // delivery.
  slot.sender.emplace();
  auto future = slot.sender->get_future();
  deliver_oauth_redirect(slot, "first");
  // Setting a std::promise twice throws, so the delivery has to notice that the slot is already
  // used and drop this one.
  deliver_oauth_redirect(slot, "second");
  EXPECT_EQ(future.get(), "first");

  // The waiting side has given up, as after a timeout, and its future is gone before the redirect
  // arrives.
  RedirectSlot gone;
  gone.sender.emplace();
  { auto dropped = gone.sender->get_future(); }
  deliver_oauth_redirect(gone, "nobody listens");  // must not throw
}

}  // namespace
}  // namespace tabrelle::auth
