#pragma once
// The agent's native web tool: fetches up to five pages at once and joins
// their titles and readable text into one tool result.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "util/http_client.h"
#include "util/json.h"

namespace tabrelle::web {

inline constexpr std::string_view kFetcherLogTarget = "tabrelle::engine::web_fetcher";

struct FetchedPage {
  std::string page_title;
  std::string page_text;
  bool fetched_ok = false;
  std::string failure;
};

// Runs one fetch_web call; never fails. Without usable URLs the result is
// {"error": "no urls provided"}, else {"content":...,"fetched":n,"requested":m}.
std::string handle_fetch_web(const Json& input, const std::string& batch_id);

// Fetches every URL concurrently; returns the joined text and the URLs whose
// page was read, in URL order.
std::pair<std::string, std::vector<std::string>> fetch_pages(const std::vector<std::string>& urls);

// One page: status, content type, body, decoding, title and text.
FetchedPage fetch_page(const http::HttpClient& client, const std::string& url);

// Whether the URL's host is the securities regulator's (gets the contact User-Agent).
bool is_sec_host(const std::string& url);

// The string elements of a JSON array, in order.
std::vector<std::string> collect_string_array(const Json& array);

// The options of the fetcher's HTTP client: 10 s per request, 5 redirects,
// a decoded body cap, and the destination address policy on every hop. Pages
// are fetched directly, never through the environment's proxy: through a
// proxy the policy would judge the proxy's address instead of the page's.
http::ClientOptions fetch_client_options();

#ifdef TABRELLE_TEST_SEAMS
void set_fetch_timeout_for_tests(std::chrono::milliseconds timeout);
#endif

}  // namespace tabrelle::web
