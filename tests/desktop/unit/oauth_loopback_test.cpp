/*
 * Runs real loopback servers and talks to them over raw connections, the way a browser does at the
 * end of a sign-in. The server serves a page whose script posts the page's full address to /cb. An
 * address that fits the sign-in is announced through the event sink and ends the server; others
 * get 400 and the server goes on. The remaining tests cover refused requests, silent clients, the
 * deadline, cancelling and the choice of port.
 */
#include "desktop/logic/oauth_loopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include "util/raw_loopback_client.h"

namespace tabrelle::desktop {
namespace {

using namespace std::chrono_literals;
using tabrelle::testing::get_request;
using tabrelle::testing::RawClient;
using tabrelle::testing::round_trip;
using tabrelle::testing::status_of;

// The server answers while the test thread waits in round_trip, so the sink runs on another thread
// and the mutex guards the list. Tests read it through copy().
struct Events {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> seen;
  // The sink keeps a pointer to this object. The tests declare Events before the OauthLoopback, so
  // it is destroyed after the server that may call it.
  OauthEventSink sink() {
    return [this](const std::string& e, const std::string& p) {
      std::lock_guard lock(mutex);
      seen.emplace_back(e, p);
    };
  }
  std::vector<std::pair<std::string, std::string>> copy() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

std::string body_of(const std::string& answer) {
  auto end = answer.find("\r\n\r\n");
  // Skips the four characters of the blank line that ends the headers; an answer without one gives
  // an empty body.
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

constexpr const char* kState = "f00dfeed";

// Sets the state in every config, because start() refuses a config without one.
OauthConfig config_for_sign_in(std::optional<std::string> response = std::nullopt) {
  OauthConfig config;
  config.response = std::move(response);
  config.state = kState;
  return config;
}

// Waits until nothing accepts connections on `port` any more.
bool stops_listening(std::uint16_t port) {
  // Up to 500 tries with 10 ms between them give the server about five seconds to close its port.
  for (int i = 0; i < 500; ++i) {
    if (!RawClient(port).connected()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(OauthLoopback, ServesThePageAndAnnouncesOneRedirectAddress) {
  Events events;
  OauthLoopback loopback(events.sink());
  auto port = loopback.start(
      config_for_sign_in("<html><head><title>Signed in</title></head><body>ok</body></html>"));
  ASSERT_TRUE(port) << port.error();
  const std::string p = std::to_string(*port);

  // The odd spelling of the host shows that Host is compared without regard to case; the script
  // below still gets the lower-case name.
  std::string page = round_trip(*port, get_request("/callback?x=1", "LocalHost:" + p));
  EXPECT_EQ(status_of(page), 200);
  // A browser does not send the part after # to a server, so the script has to read it from
  // window.location and pass it on in a header.
  const std::string script = "<script>fetch(\"http://localhost:" + p +
                             "/cb\",{headers:{\"Full-Url\":window.location.href}})</script>";
  EXPECT_EQ(body_of(page),
            "<html><head>" + script + "<title>Signed in</title></head><body>ok</body></html>");
  // The script's address follows the host the page was opened under, so the fetch stays within the
  // page's own origin.
  std::string by_ip = round_trip(*port, get_request("/", "127.0.0.1:" + p));
  EXPECT_NE(by_ip.find("http://127.0.0.1:" + p + "/cb"), std::string::npos);

  // The sign-in's redirect is delivered, and that ends the server.
  const std::string redirect =
      "http://localhost:" + p + "/#access_token=abc&token_type=Bearer&state=" + kState;
  EXPECT_EQ(status_of(round_trip(
                *port, get_request("/cb", "localhost:" + p, "Full-Url: " + redirect + "\r\n"))),
            200);
  EXPECT_TRUE(stops_listening(*port));
  auto seen = events.copy();
  ASSERT_EQ(seen.size(), 1u);
  // The payload is the address in double quotes, the form of a JSON string.
  EXPECT_EQ(seen[0], std::make_pair(std::string("oauth://url"), "\"" + redirect + "\""));
  // The server has already ended by itself, but its port is still known to the first cancel; the
  // second finds nothing left.
  EXPECT_TRUE(loopback.cancel(*port));
  EXPECT_FALSE(loopback.cancel(*port));
}

// Any local program, or a web page that sends the browser to the port, can
// post an address: only the one of this sign-in ends it.
TEST(OauthLoopback, OnlyTheSignInsOwnRedirectEndsTheServer) {
  Events events;
  OauthLoopback loopback(events.sink());
  auto port = loopback.start(config_for_sign_in());
  ASSERT_TRUE(port) << port.error();
  const std::string p = std::to_string(*port);
  const std::string state = std::string("state=") + kState;
  // The addresses fail on the scheme, the host, a user name, the port or the state. The state has
  // to stand in the fragment, once and in exact letter case: f00dfeee differs in one character,
  // f00dfeed0 is one longer, and a state in the query does not count.
  const std::string forged[] = {
      "not a url",
      "javascript:alert(1)//?code=x#" + state,
      "https://localhost:" + p + "/#" + state,
      "file://localhost:" + p + "/#" + state,
      "http://evil.example:" + p + "/#" + state,
      "http://localhost.evil.example:" + p + "/#" + state,
      "http://user@localhost:" + p + "/#" + state,
      "http://localhost:1/#" + state,
      "http://localhost/#" + state,
      "http://[::1]:" + p + "/#" + state,
      "http://localhost:" + p + "/#access_token=t",
      "http://localhost:" + p + "/#access_token=t&state=f00dfeee",
      "http://localhost:" + p + "/#access_token=t&state=f00dfeed0",
      "http://localhost:" + p + "/#access_token=t&state=F00DFEED",
      "http://localhost:" + p + "/#state=f00dfeed&state=other",
      "http://localhost:" + p + "/?" + state,
      "http://localhost:" + p + "/?" + state + "#access_token=t",
  };
  for (const auto& url : forged) {
    EXPECT_EQ(status_of(round_trip(
                  *port, get_request("/cb", "localhost:" + p, "Full-Url: " + url + "\r\n"))),
              400)
        << url;
  }
  EXPECT_TRUE(events.copy().empty());
  // The page is still served after all the refusals, so none of them ended the server.
  EXPECT_EQ(status_of(round_trip(*port, get_request("/", "127.0.0.1:" + p))), 200);
  // The scheme and the host in any letter case, the state percent-encoded.
  const std::string redirect = "HTTP://LocalHost:" + p + "/#state=f00d%66eed&access_token=t";
  EXPECT_EQ(status_of(round_trip(
                *port, get_request("/cb", "127.0.0.1:" + p, "Full-Url: " + redirect + "\r\n"))),
            200);
  EXPECT_TRUE(stops_listening(*port));
  ASSERT_EQ(events.copy().size(), 1u);
  // %66 is the letter f, so f00d%66eed matches f00dfeed. The decoding serves only the comparison:
  // the address is announced exactly as it was posted.
  EXPECT_EQ(events.copy()[0].second, "\"" + redirect + "\"");
}

TEST(OauthLoopback, AServerWithoutTheSignInsStateIsNotStarted) {
  OauthLoopback loopback(nullptr);
  // The empty config has no state to compare a redirect with, so start() gives an error instead of
  // a port.
  auto port = loopback.start({});
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error(), "Failed to start the OAuth server: no sign-in state");
}

TEST(OauthLoopback, RequestsForAnotherHostOrOutsideTheBoundsAreRefused) {
  Events events;
  OauthLoopback loopback(events.sink());
  auto port = loopback.start(config_for_sign_in());
  ASSERT_TRUE(port) << port.error();
  const std::string p = std::to_string(*port);
  // This address would be accepted in a proper request, so each refusal below is due to the
  // request around it.
  const std::string full_url =
      "Full-Url: http://localhost:" + p + "/#access_token=abc&state=" + kState + "\r\n";
  struct Case {
    const char* label;
    std::string request;
    int status;
  };
  // The POST case announces 536870912 bytes but sends 8192, so its 405 must come without waiting
  // for the rest. The last case carries a header of 9000 characters and gets 431.
  const std::vector<Case> cases = {
      {"a site's name resolving to loopback", get_request("/cb", "evil.example:" + p, full_url),
       400},
      {"another port", get_request("/cb", "localhost:1", full_url), 400},
      {"no port", get_request("/cb", "localhost", full_url), 400},
      {"no Host", "GET /cb HTTP/1.1\r\n" + full_url + "\r\n", 400},
      {"POST",
       "POST /cb HTTP/1.1\r\nHost: localhost:" + p + "\r\n" + full_url +
           "Content-Length: 536870912\r\n\r\n" + std::string(8192, 'x'),
       405},
      {"oversized",
       get_request("/cb", "localhost:" + p, full_url + "X: " + std::string(9000, 'a') + "\r\n"),
       431},
  };
  for (const auto& c : cases)
    EXPECT_EQ(status_of(round_trip(*port, c.request)), c.status) << c.label;
  EXPECT_TRUE(events.copy().empty());
  // None of the refused requests ended the server, so there is still one to cancel.
  ASSERT_TRUE(loopback.cancel(*port));
  EXPECT_TRUE(stops_listening(*port));
}

TEST(OauthLoopback, SilentClientsDoNotBlockTheRedirect) {
  Events events;
  OauthLoopback loopback(events.sink());
  auto port = loopback.start(config_for_sign_in());
  ASSERT_TRUE(port) << port.error();
  const std::string p = std::to_string(*port);
  // The list keeps the eight connections open, without a byte sent, until the test ends. A server
  // that waited for one client at a time would not reach the redirect.
  std::vector<std::unique_ptr<RawClient>> silent;
  for (int i = 0; i < 8; ++i) silent.push_back(std::make_unique<RawClient>(*port));
  std::string answer =
      round_trip(*port, get_request("/cb", "localhost:" + p,
                                    "Full-Url: http://localhost:" + p +
                                        "/cb#access_token=t&state=" + kState + "\r\n"));
  EXPECT_EQ(status_of(answer), 200);
  auto seen = events.copy();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "oauth://url");
}

TEST(OauthLoopback, TheServerEndsAtItsDeadline) {
  OauthLoopback loopback(nullptr);
  OauthConfig config = config_for_sign_in();
  // Nothing cancels this server, so only the short lifetime can close its port within the time
  // stops_listening() allows.
  config.lifetime = 200ms;
  auto port = loopback.start(config);
  ASSERT_TRUE(port) << port.error();
  EXPECT_TRUE(stops_listening(*port));
  // Its port can be taken again.
  config.ports = {*port};
  // Long enough that the second server cannot run out during the test.
  config.lifetime = 5min;
  auto again = loopback.start(config);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *port);
}

TEST(OauthLoopback, TakesTheFirstFreePortOfTheList) {
  OauthLoopback first(nullptr), second(nullptr);
  const auto on_ports = [](std::vector<std::uint16_t> ports) {
    OauthConfig config = config_for_sign_in();
    config.ports = std::move(ports);
    return config;
  };
  // This server keeps running to the end of the test, so its port stays taken for both later
  // attempts.
  auto taken = first.start(config_for_sign_in());
  ASSERT_TRUE(taken);
  // The only port on the list is in use, so start() fails and does not pick one outside the list.
  auto none = second.start(on_ports({*taken}));
  EXPECT_FALSE(none);
  // A free port after a taken one is used.
  auto probe = first.start(config_for_sign_in());
  // One OauthLoopback can run several servers: first now holds this port as well as the taken one.
  ASSERT_TRUE(probe);
  const std::uint16_t free_port = *probe;
  // The port is taken again right below, so cancel() must have freed it by the time it returns.
  ASSERT_TRUE(first.cancel(free_port));
  auto chosen = second.start(on_ports({*taken, free_port}));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, free_port);
}

TEST(OauthLoopback, ResponsePageWithoutAHeadGetsTheScriptFirst) {
  const std::string page = oauth_response_page("<p>done</p>", false, 1455);
  // rfind with position 0 looks only at the start of the page, so this checks that the script
  // comes first.
  EXPECT_EQ(page.rfind("<script>fetch(\"http://127.0.0.1:1455/cb\"", 0), 0u);
  EXPECT_NE(page.find("<p>done</p>"), std::string::npos);
  EXPECT_FALSE(url_parse_error("https://example.com/a#b"));
  EXPECT_TRUE(url_parse_error(""));
  EXPECT_TRUE(url_parse_error("/relative"));
  EXPECT_TRUE(url_parse_error("http://exa mple.com"));
}

}  // namespace
}  // namespace tabrelle::desktop
