#include "desktop/logic/oauth_loopback.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>

namespace tabrelle::desktop {
namespace {

struct Events {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> seen;
  OauthEventSink sink() {
    return [this](const std::string& e, const std::string& p) {
      std::lock_guard lock(mutex);
      seen.emplace_back(e, p);
    };
  }
};

TEST(OauthLoopback, ServesThePageAndAnnouncesTheRedirectAddress) {
  Events events;
  OauthLoopback loopback(events.sink());
  auto port =
      loopback.start({{}, "<html><head><title>Signed in</title></head><body>ok</body></html>"});
  ASSERT_TRUE(port) << port.error();

  httplib::Client client("127.0.0.1", *port);
  auto page = client.Get("/callback?x=1", {{"Host", "localhost:" + std::to_string(*port)}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  const std::string script = "<script>fetch(\"http://localhost:" + std::to_string(*port) +
                             "/cb\",{headers:{\"Full-Url\":window.location.href}})</script>";
  EXPECT_EQ(page->body,
            "<html><head>" + script + "<title>Signed in</title></head><body>ok</body></html>");
  auto by_ip = client.Get("/");
  ASSERT_TRUE(by_ip);
  EXPECT_NE(by_ip->body.find("http://127.0.0.1:" + std::to_string(*port) + "/cb"),
            std::string::npos);

  ASSERT_TRUE(client.Get("/cb", {{"Full-Url", "http://localhost/callback#access_token=abc"}}));
  ASSERT_TRUE(client.Get("/cb", {{"Full-Url", "not a url"}}));
  {
    std::lock_guard lock(events.mutex);
    ASSERT_EQ(events.seen.size(), 2u);
    EXPECT_EQ(events.seen[0],
              std::make_pair(std::string("oauth://url"),
                             std::string("\"http://localhost/callback#access_token=abc\"")));
    EXPECT_EQ(events.seen[1].first, "oauth://invalid-url");
  }

  // Still serving after a redirect; gone after cancel.
  EXPECT_TRUE(client.Get("/"));
  ASSERT_TRUE(loopback.cancel(*port));
  httplib::Client after("127.0.0.1", *port);
  after.set_connection_timeout(1, 0);
  EXPECT_FALSE(after.Get("/"));
  EXPECT_FALSE(loopback.cancel(*port));
}

TEST(OauthLoopback, TakesTheFirstFreePortOfTheList) {
  OauthLoopback first(nullptr), second(nullptr);
  auto taken = first.start({});
  ASSERT_TRUE(taken);
  auto none = second.start({{*taken}, std::nullopt});
  EXPECT_FALSE(none);
  // A free port after a taken one is used.
  auto probe = first.start({});
  ASSERT_TRUE(probe);
  const std::uint16_t free_port = *probe;
  ASSERT_TRUE(first.cancel(free_port));
  auto chosen = second.start({{*taken, free_port}, std::nullopt});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, free_port);
}

TEST(OauthLoopback, ResponsePageWithoutAHeadGetsTheScriptFirst) {
  const std::string page = oauth_response_page("<p>done</p>", false, 1455);
  EXPECT_EQ(page.rfind("<script>fetch(\"http://127.0.0.1:1455/cb\"", 0), 0u);
  EXPECT_NE(page.find("<p>done</p>"), std::string::npos);
  EXPECT_FALSE(url_parse_error("https://example.com/a#b"));
  EXPECT_TRUE(url_parse_error(""));
  EXPECT_TRUE(url_parse_error("/relative"));
  EXPECT_TRUE(url_parse_error("http://exa mple.com"));
}

}  // namespace
}  // namespace tabrelle::desktop
