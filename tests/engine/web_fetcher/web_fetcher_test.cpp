#include "engine/web_fetcher/web_fetcher.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "engine/web_fetcher/address_policy.h"
#include "engine/web_fetcher/local_server.h"

namespace tabrelle::web {
namespace {

using namespace std::chrono_literals;

// Fifty bytes is the shortest text the fetcher accepts: /exact serves these 50 and succeeds, while
// /short serves 49 and is refused as too short. Other routes reuse the string so that length is
// not what decides their outcome.
const std::string kFiftyBytes(50, 'x');

// The fake web site's pages.
void add_pages(httplib::Server& server) {
  // Echoes the User-Agent header into the body so a test can see what the fetcher sent. The spaces
  // in the title and the nav block are there to be trimmed and dropped.
  server.Get("/page", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("<html><head><title> Page </title></head><body><nav>menu</nav><p>" +
                        std::string(60, 'a') + "</p><p>UA=" + req.get_header_value("User-Agent") +
                        "</p></body></html>",
                    "text/html; charset=utf-8");
  });
  // Byte 0xE9 is é in both ISO-8859-1 and windows-1252, but 0x80 is the euro sign only in
  // windows-1252. The pair shows which table is really used for a page labelled ISO-8859-1.
  server.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<title>caf\xE9</title>" + kFiftyBytes + " \x80",
                    "text/html; charset=ISO-8859-1");
  });
  // The byte order mark says UTF-8 while the header says windows-1252. PageOutcomes expects é, so
  // the mark wins and is dropped; had the header won, C3 A9 would decode to two characters.
  server.Get("/bom", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("\xEF\xBB\xBF\xC3\xA9" + kFiftyBytes, "text/html; charset=windows-1252");
  });
  // Four bytes are also below the length limit, yet the expected failure names the content type,
  // so the type is judged before the length.
  server.Get("/pdf", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("%PDF", "application/pdf");
  });
  server.Get("/xhtml", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kFiftyBytes, "application/xhtml+xml");
  });
  // The type comparison is case-sensitive: this spelling is refused, and the message repeats it as
  // the server sent it.
  server.Get("/caps", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kFiftyBytes, "Text/HTML");
  });
  server.Get("/json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"k\": \"" + kFiftyBytes + "\"}", "application/json");
  });
  // Assigns the body directly because set_content would require a content type.
  server.Get("/no-type",
             [](const httplib::Request&, httplib::Response& res) { res.body = kFiftyBytes; });
  server.Get("/short", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(49, 'y'), "text/plain");
  });
  server.Get("/exact", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kFiftyBytes, "text/plain");
  });
  server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("gone", "text/plain");
  });
  // One byte more than the 450,000 that are kept, so exactly one byte is cut.
  server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(450'001, 'b'), "text/plain");
  });
  // The é takes two bytes in UTF-8, bytes 450,000 and 450,001, so a cut after 450,000 bytes would
  // fall in the middle of it.
  server.Get("/split", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(449'999, 'b') + "\u00e9", "text/plain");
  });
  // 17 MiB goes past the limit on the raw body, which is separate from the text cut: /big is
  // shortened and succeeds, this page fails.
  server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(17 * 1024 * 1024, 'h'), "text/plain");
  });
  // The handler sleeps before it answers, so not even the response headers arrive within the 300
  // ms that TimeOut allows.
  server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(1500ms);
    res.set_content(kFiftyBytes, "text/plain");
  });
  // /hop/n redirects n times before it serves a page: /hop/2 leads to /hop/1, then /hop/0. The
  // tests use it to find the redirect limit, where five are followed and a sixth fails.
  server.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    if (n == 0) {
      res.set_content(kFiftyBytes, "text/plain");
    } else {
      res.set_redirect("/hop/" + std::to_string(n - 1));
    }
  });
  // The first address is allowed in these tests and the redirect target is not, so the refusal
  // shows that the address check covers redirects as well as the URL first asked for.
  server.Get("/to-metadata", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://169.254.169.254/latest/meta-data/");
  });
  // Tries to lead the fetcher from http to a local file by redirect.
  server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd");
  });
}

// A fake web server on 127.0.0.1 with the pages above.
class FakeWeb : public testing::LocalServer {
 public:
  FakeWeb() : LocalServer(add_pages) {}
};

// Googletest builds a new fixture for each test, so each one gets its own server. The server
// listens on loopback, which the fetcher refuses by default, hence the switch in SetUp.
class WebFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override { allow_loopback_for_tests(true); }
  // Both settings outlive the fixture. Without this reset, the 300 ms of TimeOut or an open
  // loopback would carry over into later tests.
  void TearDown() override {
    allow_loopback_for_tests(false);
    set_fetch_timeout_for_tests(10s);
  }
  // Builds a new client per call, after the test has changed the timeout or the loopback switch.
  // The check is an EXPECT because ASSERT macros cannot be used in a function that returns a
  // value.
  FetchedPage fetch(const std::string& path) {
    auto client = http::HttpClient::create(fetch_client_options());
    EXPECT_TRUE(client);
    return fetch_page(*client, web.url(path));
  }
  FakeWeb web;
};

TEST_F(WebFetcherTest, PageOutcomes) {
  struct Case {
    const char* path;
    bool ok;
    // Holds the whole failure message when ok is false, and only the beginning of the page text
    // when ok is true.
    std::string failure_or_text_start;
  };
  // /hop/5 is the longest redirect chain that still succeeds; /hop/6 is among the cases of
  // TransportFailures. /json shows that JSON counts as text and is returned unchanged, braces and
  // quotes included.
  const std::vector<Case> cases = {
      {"/latin1", true, "caf\u00e9"},  // title checked below; text starts with the x run
      {"/bom", true, "\u00e9x"},
      {"/pdf", false, "Non-text content type: application/pdf"},
      {"/xhtml", false, "Non-text content type: application/xhtml+xml"},
      {"/caps", false, "Non-text content type: Text/HTML"},
      {"/json", true, "{\"k\": \"x"},
      {"/short", false, "Page content too short (likely blocked or empty)"},
      {"/exact", true, "xxxx"},
      {"/no-type", true, "xxxx"},
      {"/missing", false, "HTTP 404 Not Found"},
      {"/hop/5", true, "xxxx"},
  };
  // The scheme is case-insensitive.
  auto client = http::HttpClient::create(fetch_client_options());
  ASSERT_TRUE(client);
  FetchedPage upper = fetch_page(*client, "HTTP://" + web.base().substr(7) + "/exact");
  EXPECT_TRUE(upper.fetched_ok) << upper.failure;
  for (const auto& c : cases) {
    FetchedPage page = fetch(c.path);
    EXPECT_EQ(page.fetched_ok, c.ok) << c.path << " " << page.failure;
    if (c.ok) {
      if (std::string(c.path) == "/latin1") {
        EXPECT_EQ(page.page_title, "caf\u00e9");
        // Byte 0x80 must have become the euro sign. A strict ISO-8859-1 reading would give the
        // control character U+0080 instead.
        EXPECT_TRUE(page.page_text.ends_with("\u20ac")) << page.page_text;
      } else {
        EXPECT_TRUE(page.page_text.starts_with(c.failure_or_text_start))
            << c.path << page.page_text;
      }
    } else {
      // Failures are compared whole, not by their start, so any change of wording in the fetcher
      // shows up here.
      EXPECT_EQ(page.failure, c.failure_or_text_start) << c.path;
    }
  }
}

TEST_F(WebFetcherTest, TransportFailures) {
  struct Case {
    std::string url;
    std::string contains;
  };
  const std::vector<Case> cases = {
      {web.url("/hop/6"), "error following redirect"},
      {web.url("/to-file"), "error"},
      {web.url("/to-metadata"), "refused to connect to a link-local address (169.254.169.254)"},
      {"file:///etc/passwd",
       "builder error for url (file:///etc/passwd): invalid URL: scheme \"file\" is not http or "
       "https"},
      {"ftp://127.0.0.1/x", "scheme \"ftp\" is not http or https"},
      {"not a url", "builder error for url (not a url): invalid URL: relative URL without a base"},
      // Without a scheme nothing is guessed: these would reach the fake site as http.
      {web.base().substr(7) + "/exact", "builder error"},
      {"localhost" + web.base().substr(16) + "/exact", "builder error"},
      {"//" + web.base().substr(7) + "/exact", "relative URL without a base"},
  };
  auto client = http::HttpClient::create(fetch_client_options());
  ASSERT_TRUE(client);
  for (const auto& c : cases) {
    FetchedPage page = fetch_page(*client, c.url);
    EXPECT_FALSE(page.fetched_ok) << c.url;
    EXPECT_NE(page.failure.find(c.contains), std::string::npos) << c.url << ": " << page.failure;
    // A failure message must stay on one line, because handle_fetch_web puts it after "Failed: "
    // in its joined text.
    EXPECT_EQ(page.failure.find('\n'), std::string::npos);
    // "root:" is typical content of /etc/passwd, so finding it would mean the file had been read
    // into the message.
    EXPECT_EQ(page.failure.find("root:"), std::string::npos);
  }
}

TEST_F(WebFetcherTest, TextCutsAndBodyCap) {
  FetchedPage big = fetch("/big");
  ASSERT_TRUE(big.fetched_ok);
  // The three dots come on top of the 450,000 kept bytes, so the result is 450,003 bytes long.
  EXPECT_EQ(big.page_text, std::string(450'000, 'b') + "...");
  FetchedPage split = fetch("/split");
  ASSERT_TRUE(split.fetched_ok);
  // The cut moves back to the start of the é: 449,999 bytes stay and no half character is left
  // before the dots.
  EXPECT_EQ(split.page_text, std::string(449'999, 'b') + "...");
  FetchedPage huge = fetch("/huge");
  EXPECT_FALSE(huge.fetched_ok);
  EXPECT_TRUE(huge.failure.starts_with("Failed to read body: ")) << huge.failure;
}

TEST_F(WebFetcherTest, TimeOut) {
  // Must come before fetch, which builds its client from the options in force at that moment. 300
  // ms is well under the 1500 ms that /slow sleeps.
  set_fetch_timeout_for_tests(300ms);
  FetchedPage page = fetch("/slow");
  EXPECT_FALSE(page.fetched_ok);
  EXPECT_NE(page.failure.find("error sending request"), std::string::npos) << page.failure;
}

TEST_F(WebFetcherTest, LoopbackIsRefusedWithoutTheSeam) {
  // Undoes what SetUp opened, so the fetcher runs under its normal rule and the site that answers
  // the other tests is now refused.
  allow_loopback_for_tests(false);
  FetchedPage page = fetch("/exact");
  EXPECT_FALSE(page.fetched_ok);
  EXPECT_NE(page.failure.find("loopback"), std::string::npos) << page.failure;
}

// A proxy named by the environment: a fake one on 127.0.0.1 that counts the
// requests reaching it and answers each with its own page.
class EnvironmentProxy {
 public:
  EnvironmentProxy()
      : server_([this](httplib::Server& s) {
          // The pattern matches whatever target is requested, so a request meant for any site is
          // counted and answered here. Sixty 'p' characters cannot be confused with the fifty 'x'
          // of /exact.
          s.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content(std::string(60, 'p'), "text/plain");
          });
        }) {
    // The environment belongs to the whole process, so the variables are set only while this
    // object lives and the destructor removes them.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy"})
      ::setenv(name, server_.base().c_str(), 1);
    for (const char* name : {"no_proxy", "NO_PROXY"}) ::unsetenv(name);
  }
  ~EnvironmentProxy() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy"}) ::unsetenv(name);
  }
  // Atomic because the server's handler adds to it while the test reads it. It is declared before
  // server_, so it exists before the handler can run and is destroyed after the server.
  std::atomic<int> requests{0};

 private:
  testing::LocalServer server_;
};

TEST_F(WebFetcherTest, PagesAreFetchedDirectlyNotThroughTheEnvironmentsProxy) {
  EnvironmentProxy proxy;
  // A client that honours the environment does reach the proxy...
  auto plain = http::HttpClient::create({});
  ASSERT_TRUE(plain);
  // This control request proves the proxy settings work; without it, an unchanged count further
  // down would prove nothing.
  auto through_proxy = plain->send({"GET", web.url("/exact"), {}, ""});
  ASSERT_TRUE(through_proxy) << through_proxy.error();
  EXPECT_EQ(through_proxy->read_all().value(), std::string(60, 'p'));
  EXPECT_EQ(proxy.requests.load(), 1);

  // ...the fetcher does not: the page comes from the site itself.
  FetchedPage page = fetch("/exact");
  ASSERT_TRUE(page.fetched_ok) << page.failure;
  EXPECT_EQ(page.page_text, kFiftyBytes);
  // Still the one request made by the plain client, so the fetch added none.
  EXPECT_EQ(proxy.requests.load(), 1);

  // A loopback page is refused although the proxy (itself on loopback) would
  // have fetched it.
  allow_loopback_for_tests(false);
  FetchedPage refused = fetch("/exact");
  EXPECT_FALSE(refused.fetched_ok);
  EXPECT_NE(refused.failure.find("refused to connect to a loopback address (127.0.0.1)"),
            std::string::npos)
      << refused.failure;
  // The refusal also happened without asking the proxy.
  EXPECT_EQ(proxy.requests.load(), 1);
}

TEST(FetchAddressPolicy, RefusedAndAllowedDestinations) {
  struct Case {
    const char* ip;
    bool v6;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", false, false},
      {"127.8.9.1", false, false},
      {"169.254.169.254", false, false},
      {"0.0.0.0", false, false},
      {"224.0.0.1", false, false},
      {"239.255.255.250", false, false},
      {"::1", true, false},
      {"::", true, false},
      {"fe80::1", true, false},
      {"ff02::1", true, false},
      {"::ffff:127.0.0.1", true, false},
      {"::ffff:169.254.169.254", true, false},
      {"10.0.0.5", false, true},
      {"192.168.1.1", false, true},
      {"172.16.0.1", false, true},
      {"93.184.216.34", false, true},
      {"2606:2800::1", true, true},
      {"fd00::1", true, true},
  };
  for (const auto& c : cases) {
    http::PeerAddress peer{c.ip, c.v6, 80};
    // A result with a value means the peer may be contacted; a result without one means refusal.
    EXPECT_EQ(check_fetch_peer(peer).has_value(), c.allowed) << c.ip;
  }
}

TEST_F(WebFetcherTest, HandleFetchWebJoinsPages) {
  // Seven URLs are given but only the first five are used, so /pdf and /json are dropped. /page
  // appears twice on purpose: duplicates are not merged, and each gets its own numbered block.
  Json input = {{"urls",
                 {web.url("/page"), web.url("/missing"), web.url("/page"), web.url("/exact"),
                  web.url("/short"), web.url("/pdf"), web.url("/json")}}};
  Json result = Json::parse(handle_fetch_web(input, "batch-1"));
  EXPECT_EQ(result["requested"], 5);
  // The two /page entries and /exact succeed; /missing and /short fail but still count as
  // requested.
  EXPECT_EQ(result["fetched"], 3);
  std::string content = result["content"];
  EXPECT_TRUE(content.starts_with("## Fetched Page Content (3/5 succeeded)\n\n[Page 1: " +
                                  web.url("/page") + "]\nTitle: Page\n\n"));
  EXPECT_NE(
      content.find("[Page 2: " + web.url("/missing") + "]\nFailed: HTTP 404 Not Found\n\n---\n\n"),
      std::string::npos);
  EXPECT_NE(content.find("[Page 3: " + web.url("/page") + "]"), std::string::npos);
  EXPECT_EQ(content.find("menu"), std::string::npos);
  EXPECT_NE(content.find("UA=Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)"), std::string::npos);
  // The separator follows the last block too, not only the gaps between blocks.
  EXPECT_TRUE(content.ends_with("\n\n---\n\n"));
  EXPECT_EQ(content.find("/pdf"), std::string::npos);
}

TEST(HandleFetchWeb, InputsWithoutUrls) {
  // The inputs are an empty list, a list without strings, a missing key, a string in place of the
  // list, and a value that is not an object. The answer is compared as raw text, so its spacing
  // matters as well.
  for (const Json& input : {Json{{"urls", Json::array()}}, Json{{"urls", {1, 2}}}, Json::object(),
                            Json{{"urls", "http://a"}}, Json("x")}) {
    EXPECT_EQ(handle_fetch_web(input, "b"), R"({"error": "no urls provided"})") << input;
  }
}

TEST(HandleFetchWeb, ContentBudget) {
  // Five failing pages give the header and five failure blocks.
  allow_loopback_for_tests(false);
  Json input = {{"urls",
                 {"http://127.0.0.1:1/a", "http://127.0.0.1:1/b", "http://127.0.0.1:1/c",
                  "http://127.0.0.1:1/d", "http://127.0.0.1:1/e"}}};
  Json result = Json::parse(handle_fetch_web(input, "b"));
  EXPECT_EQ(result["fetched"], 0);
  std::string content = result["content"];
  EXPECT_TRUE(content.starts_with("## Fetched Page Content (0/5 succeeded)\n\n"));
  std::size_t failed = 0;
  // Counts the failure blocks by searching on from one character past each match, until find
  // returns npos.
  for (auto p = content.find("Failed: "); p != std::string::npos;
       p = content.find("Failed: ", p + 1))
    ++failed;
  EXPECT_EQ(failed, 5u);
}

TEST(IsSecHost, Hosts) {
  struct Case {
    const char* url;
    bool sec;
  };
  const std::vector<Case> cases = {
      {"https://sec.gov/x", true},
      {"https://www.sec.gov/cgi-bin/browse-edgar", true},
      {"HTTPS://WWW.SEC.GOV", true},
      {"https://sec.gov.evil.com/", false},
      {"https://www.sec.gov:443/", false},
      {"https://notsec.gov/", false},
      {"sec.gov/path", true},
      {"https://example.com/?u=https://sec.gov", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_sec_host(c.url), c.sec) << c.url;
}

}  // namespace
}  // namespace tabrelle::web
