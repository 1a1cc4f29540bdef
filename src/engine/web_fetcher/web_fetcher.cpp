/*
 * Turns a JSON list of URLs into one JSON reply holding the readable text of the pages. The
 * handler takes the strings from the input, caps their number and passes them to a function that
 * fetches them in parallel, one thread per URL over one shared client. Each worker checks status
 * and content type, decodes the body, extracts title and text, and records either that or a
 * failure message in its own slot. After all threads have joined, the slots are joined in request
 * order, so one bad page costs only its own section. Sizes are bounded in turn: body, page text,
 * then the whole reply.
 */
#include "engine/web_fetcher/web_fetcher.h"

#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "engine/web_fetcher/address_policy.h"
#include "engine/web_fetcher/charset.h"
#include "engine/web_fetcher/page_text.h"
#include "engine/web_fetcher/unicode_text.h"
#include "util/log.h"

namespace tabrelle::web {
namespace {

constexpr std::string_view kAgentLogTarget = "tabrelle::engine::spreadsheet_agent::commands";
constexpr std::size_t kMaxUrls = 5;
// Both text limits count bytes of UTF-8, not characters. One page may be longer than the whole
// reply may be, so the second cut in handle_fetch_web is needed even for a single URL.
constexpr std::size_t kPageTextLimit = 450'000;
constexpr std::size_t kContentLimit = 350'000;
constexpr std::size_t kMinReadableText = 50;
// A fast server or a compression bomb must not exhaust memory: bodies are
// capped after decompression, far above what the text cuts keep.
constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
constexpr int kMaxRedirects = 5;

constexpr std::string_view kSecDomain = "sec.gov";
constexpr std::string_view kContactUserAgent = "Wenmoth support@tabrelle.app";
constexpr std::string_view kDesktopUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/122.0.0.0 Safari/537.36";

// Atomic because the test setter can store while another thread loads. The value is read when
// client options are built, so a change reaches only clients created afterwards.
std::atomic<long long> fetch_timeout_ms{10'000};

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The HTTP client's error as one line naming the kind of failure and the URL.
std::string send_error_text(const std::string& url, const std::string& detail) {
  // The order of the tests matters: the prefix is tried first, so an invalid URL that contains
  // "redirect" is still a builder error. Searching for "edirect" matches both "Redirect" and
  // "redirect".
  std::string_view kind = detail.starts_with("invalid URL")             ? "builder error"
                          : detail.find("edirect") != std::string::npos ? "error following redirect"
                                                                        : "error sending request";
  return one_line(fmt::format("{} for url ({}): {}", kind, url, detail));
}

// Returns the first Content-Type header, its name compared without regard to case. `present`
// separates a missing header from one with an unusable value: both return an empty string, but
// fetch_page lets the first through and rejects the second.
std::string content_type_text(const http::HttpResponse& response, bool& present) {
  for (const auto& h : response.headers()) {
    if (h.name.size() != 12) continue;
    bool same = true;
    for (std::size_t i = 0; i < 12 && same; ++i)
      same = std::tolower(static_cast<unsigned char>(h.name[i])) == "content-type"[i];
    if (!same) continue;
    present = true;
    for (unsigned char c : h.value)
      if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
    return h.value;
  }
  present = false;
  return {};
}

// The marker is added after the cut, so a shortened result can exceed `limit` by the marker's
// length; a page cut to 450,000 bytes can end up at 450,003.
std::string cut_with_marker(std::string text, std::size_t limit, std::string_view marker) {
  if (text.size() <= limit) return text;
  std::string out(text::cut_utf8(text, limit));
  out += marker;
  return out;
}

}  // namespace

http::ClientOptions fetch_client_options() {
  http::ClientOptions options;
  options.total_timeout = std::chrono::milliseconds(fetch_timeout_ms.load());
  options.max_redirects = kMaxRedirects;
  options.max_body_bytes = kMaxBodyBytes;
  options.peer_filter = &check_fetch_peer;
  options.environment_proxy = false;
  return options;
}

bool is_sec_host(const std::string& url) {
  std::string lower;
  lower.reserve(url.size());
  // Lower-casing: ASCII letters here; the domain compared against is ASCII, so
  // other characters can only make the host differ from it either way.
  for (char c : url) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = lower;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest = rest.substr(scheme + 3);
    if (auto next = rest.find("://"); next != std::string_view::npos) rest = rest.substr(0, next);
  }
  std::string_view host = rest.substr(0, rest.find('/'));
  if (host == kSecDomain) return true;
  return host.size() > kSecDomain.size() && host.ends_with(kSecDomain) &&
         host[host.size() - kSecDomain.size() - 1] == '.';
}

// Elements that are not strings are skipped, and a value that is not an array gives an empty list,
// so the caller needs only one check for emptiness.
std::vector<std::string> collect_string_array(const Json& array) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  for (const auto& element : array)
    if (element.is_string()) out.push_back(element.get<std::string>());
  return out;
}

FetchedPage fetch_page(const http::HttpClient& client, const std::string& url) {
  FetchedPage page;
  http::HttpRequest request;
  request.url = url;
  request.headers = {
      {"User-Agent", std::string(is_sec_host(url) ? kContactUserAgent : kDesktopUserAgent)},
      {"Accept", "text/html,application/xhtml+xml,*/*;q=0.9"},
      {"Accept-Language", "en-US,en;q=0.9"},
  };
  auto response = client.send(request);
  if (!response) {
    page.failure = send_error_text(url, response.error());
    return page;
  }
  if (!response->is_success()) {
    page.failure = fmt::format("HTTP {}", response->status_line());
    return page;
  }
  bool has_content_type = false;
  std::string content_type = content_type_text(*response, has_content_type);
  // A response without the header is accepted and read as UTF-8 unless it has a byte order mark.
  // The search covers the whole value, so parameters such as a charset do not get in the way.
  if (has_content_type && content_type.find("text/") == std::string::npos &&
      content_type.find("application/json") == std::string::npos &&
      content_type.find("application/xml") == std::string::npos) {
    page.failure = fmt::format("Non-text content type: {}", content_type);
    return page;
  }
  auto body = response->read_all();
  if (!body) {
    page.failure =
        one_line(fmt::format("Failed to read body: request or response body error for "
                             "url ({}): {}",
                             url, body.error()));
    return page;
  }
  std::string charset = "utf-8";
  if (has_content_type) {
    if (auto c = charset_of_content_type(content_type)) charset = *c;
  }
  std::string decoded = decode_body(*body, charset);
  body->clear();
  page.page_title = extract_title(decoded);
  std::string text = cut_with_marker(html_to_text(decoded), kPageTextLimit, "...");
  // Measured in bytes after tags and surplus white space are gone, so a large page of markup alone
  // still fails here; 49 bytes fail and 50 pass.
  if (text.size() < kMinReadableText) {
    page.failure = "Page content too short (likely blocked or empty)";
    return page;
  }
  page.page_text = std::move(text);
  page.fetched_ok = true;
  return page;
}

std::pair<std::string, std::vector<std::string>> fetch_pages(const std::vector<std::string>& urls) {
  auto client = http::HttpClient::create(fetch_client_options());
  if (!client) {
    // Fall back to the default settings, keeping the address policy and the
    // body cap, which protect this process rather than tune the request.
    http::ClientOptions fallback;
    // The timeout and redirect limit are not set here, so they take the defaults of ClientOptions.
    fallback.peer_filter = &check_fetch_peer;
    fallback.environment_proxy = false;
    fallback.max_body_bytes = kMaxBodyBytes;
    client = http::HttpClient::create(std::move(fallback));
  }
  // Sized before any thread starts and never resized, so each worker can write its own element
  // without a lock.
  std::vector<FetchedPage> pages(urls.size());
  if (!client) {
    for (auto& page : pages) page.failure = "builder error";
  } else {
    // The HTTP client blocks per request, so each page gets a short-lived
    // thread; all of them end before this function returns.
    std::vector<std::thread> workers;
    workers.reserve(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
      workers.emplace_back([&, i] {
        // An exception that left a thread function would end the process, so it becomes this
        // page's failure instead.
        try {
          pages[i] = fetch_page(*client, urls[i]);
        } catch (const std::exception& e) {
          pages[i].failure =
              one_line(fmt::format("error sending request for url ({}): {}", urls[i], e.what()));
        }
      });
    }
    for (auto& worker : workers) worker.join();
  }

  std::size_t ok = 0;
  for (const auto& page : pages) ok += page.fetched_ok;
  log::info(kFetcherLogTarget, "FETCH_PAGES: {}/{} succeeded", ok, urls.size());

  std::string joined =
      fmt::format("## Fetched Page Content ({}/{} succeeded)\n\n", ok, urls.size());
  std::vector<std::string> fetched;
  // Walks the slots in request order, whichever thread finished first, so page numbers match the
  // positions in `urls`, counted from 1.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto& page = pages[i];
    if (page.fetched_ok) {
      joined += fmt::format("[Page {}: {}]\nTitle: {}\n\n{}\n\n---\n\n", i + 1, urls[i],
                            page.page_title, page.page_text);
      fetched.push_back(urls[i]);
    } else {
      joined += fmt::format("[Page {}: {}]\nFailed: {}\n\n---\n\n", i + 1, urls[i], page.failure);
    }
  }
  return {std::move(joined), std::move(fetched)};
}

std::string handle_fetch_web(const Json& input, const std::string& batch_id) {
  std::vector<std::string> urls;
  if (input.is_object()) {
    if (auto it = input.find("urls"); it != input.end()) urls = collect_string_array(*it);
  }
  if (urls.empty()) return R"({"error": "no urls provided"})";
  // Keeps the first five and drops the rest without an error; "requested" below is the count after
  // this cut, so eight URLs are reported as 5.
  if (urls.size() > kMaxUrls) urls.resize(kMaxUrls);
  log::info(kAgentLogTarget, "fetch_web: fetching {} url(s) for batch {}", urls.size(), batch_id);
  auto [joined, fetched] = fetch_pages(urls);
  // The cut keeps the beginning, so the last pages are lost first, while "fetched" still counts
  // them.
  std::string content =
      cut_with_marker(std::move(joined), kContentLimit, "\n...[truncated for token budget]");
  Json result = {
      {"content", std::move(content)}, {"fetched", fetched.size()}, {"requested", urls.size()}};
  return dump_compact(result);
}

#ifdef TABRELLE_TEST_SEAMS
void set_fetch_timeout_for_tests(std::chrono::milliseconds timeout) {
  fetch_timeout_ms.store(timeout.count());
}
#endif

}  // namespace tabrelle::web
