/*
 * Sends HTTP requests through libcurl and lets the caller pull the answer piece by piece.
 * HttpClient::send checks the address, starts a Transfer and returns an HttpResponse once the head
 * is known. The rest is fetched while next_chunk or read_all runs, as no thread works in the
 * background: those calls pump libcurl, whose callbacks fill the Transfer's fields. The callbacks
 * also record why they stopped a transfer, and error_text turns that into the message. The form
 * and status helpers stand apart from this and hold no state.
 */
#include "util/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "util/ascii.h"

namespace tabrelle::http {

namespace {

using Clock = std::chrono::steady_clock;

// The static runs curl_global_init once per process, even with several threads calling, and keeps
// its result, so a failed start is reported to each later HttpClient::create as well.
CURLcode global_init_result() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_ALL);
  return code;
}

}  // namespace

// The phrase comes from the number alone, not from what the server wrote; a code outside the
// table, such as 299, gets the placeholder at the end.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

// Checks in two steps: the scheme by hand, with messages of its own, then the whole address by
// libcurl's parser. "example.com/a" fails as relative; "localhost:8080" reads as the scheme
// "localhost" and is refused for that.
std::expected<void, std::string> check_request_url(std::string_view url) {
  // The scheme as the URL standard reads it: a letter, then letters, digits,
  // "+", "-" or ".", up to the first colon.
  std::size_t colon = url.find(':');
  bool has_scheme = colon != std::string_view::npos && colon > 0 &&
                    std::isalpha(static_cast<unsigned char>(url[0]));
  for (std::size_t i = 1; has_scheme && i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    has_scheme = std::isalnum(c) || c == '+' || c == '-' || c == '.';
  }
  if (!has_scheme) return std::unexpected("invalid URL: relative URL without a base");
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "http" && scheme != "https")
    return std::unexpected(fmt::format("invalid URL: scheme \"{}\" is not http or https", scheme));
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return std::unexpected("could not create a libcurl URL handle");
  // The copy supplies the ending NUL that libcurl needs and a string_view may lack. The handle is
  // freed before the result is looked at, so neither outcome leaks it.
  CURLUcode code = curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), 0);
  curl_url_cleanup(parsed);
  if (code != CURLUE_OK)
    return std::unexpected(fmt::format("invalid URL: {}", curl_url_strerror(code)));
  return {};
}

std::string status_text(int status) {
  return fmt::format("{} {}", status, reason_phrase(status));
}

// Works byte by byte, so a UTF-8 letter beyond ASCII becomes several escapes. "a b&c" gives
// "a+b%26c": '&' is 0x26, whose halves 2 and 6 index the digits.
std::string form_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// Has no error result: a '%' without two hex digits after it is kept as text, so "100%" stays as
// it is, while "%41" gives 4 * 16 + 1 = 65, 'A'. The result is bytes and need not be valid UTF-8.
std::string form_decode(std::string_view text) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
               hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // After the first field `out` holds at least its '=', so this test separates fields even when
    // a name and value are empty. The fields q = "a b" and n = "1" give "q=a+b&n=1".
    if (!out.empty()) out.push_back('&');
    out += form_encode(name);
    out.push_back('=');
    out += form_encode(value);
  }
  return out;
}

// One request in flight: a libcurl easy handle driven through a multi handle so
// that the caller can pull the body as it arrives.
class Transfer {
 public:
  // Keeps its own copy of the request, since libcurl reads the body from this memory during the
  // transfer. libcurl also holds `this` and the error buffer, so the object must stay at one
  // address; send() creates it on the heap and passes only the pointer on.
  Transfer(ClientOptions options, const HttpRequest& request)
      : options_(std::move(options)), request_(request) {}

  ~Transfer() {
    // The order matters: the easy handle leaves the multi handle before either is cleaned up, and
    // the header list, which libcurl does not copy, goes last. The null tests cover a start() that
    // failed half-way.
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    if (header_list_) curl_slist_free_all(header_list_);
  }

  std::expected<void, std::string> start();
  // Drives the transfer until the response head is complete or it ends.
  std::expected<void, std::string> wait_for_head();
  std::expected<std::optional<std::string>, std::string> next_chunk();

  int status = 0;
  std::vector<Header> headers;
  std::string final_url;

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static curl_socket_t on_open_socket(void* self, curlsocktype purpose, struct curl_sockaddr* a);

  // Runs libcurl once and waits a little for the socket; sets done_ at the end.
  void pump();
  std::string error_text(CURLcode code) const;

  ClientOptions options_;
  HttpRequest request_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* header_list_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  // Header block being collected; it becomes final at its empty line.
  std::vector<Header> pending_headers_;
  int pending_status_ = 0;
  // Guards the public status and headers: once set, later header lines such as trailers cannot
  // change them.
  bool head_complete_ = false;

  std::string body_;  // received and not yet handed out
  // Counts what arrived in total, not what `body_` holds, so handing out chunks does not reset the
  // size limit.
  std::size_t body_total_ = 0;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;

  Clock::time_point last_activity_ = Clock::now();
  bool read_timed_out_ = false;
  bool body_too_large_ = false;
  bool cancelled_ = false;
  std::string refused_peer_;
};

std::expected<void, std::string> Transfer::start() {
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (!easy_ || !multi_) return std::unexpected("could not create a libcurl handle");

  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  // The empty text turns off every proxy, including the environment's.
  if (!options_.environment_proxy) curl_easy_setopt(easy_, CURLOPT_PROXY, "");
  if (options_.max_redirects > 0) {
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, static_cast<long>(options_.max_redirects));
  } else {
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (options_.connect_timeout.count() > 0)
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connect_timeout.count()));
  if (options_.total_timeout.count() > 0)
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));

  bool caller_sets_encoding = false;
  for (const Header& h : request_.headers) {
    // A caller who names this header gets the body just as sent. Otherwise libcurl asks for gzip
    // and unpacks it, so body sizes are counted after unpacking.
    if (ascii_iequals(h.name, "Accept-Encoding")) caller_sets_encoding = true;
    // "Name;" is libcurl's spelling of a header sent with an empty value.
    std::string line =
        h.value.empty() ? fmt::format("{};", h.name) : fmt::format("{}: {}", h.name, h.value);
    header_list_ = curl_slist_append(header_list_, line.c_str());
  }
  // No "Expect: 100-continue" round trip before large bodies.
  header_list_ = curl_slist_append(header_list_, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
  if (!caller_sets_encoding) curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip");

  if (request_.method == "GET") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else if (request_.method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else {
    // libcurl keeps only this pointer, so it has to point into the member copy. The explicit size
    // lets the body contain NUL bytes. These options make the request a POST; for other methods
    // CURLOPT_CUSTOMREQUEST then replaces just the method word.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body.data());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request_.body.size()));
    if (request_.method != "POST")
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
  }

  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  // libcurl calls on_progress only with this option off; otherwise the read time-out would not
  // work and a wait could not be cancelled.
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &Transfer::on_open_socket);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);

  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
    return std::unexpected("could not start the libcurl transfer");
  last_activity_ = Clock::now();
  return {};
}

// Called by libcurl for each header line. Lines gather in the pending fields, and the empty line
// decides whether that block is the answer. Returning anything but `n` would make libcurl end the
// transfer.
size_t Transfer::on_header(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  const size_t n = size * count;
  std::string_view line(data, n);
  self->last_activity_ = Clock::now();
  if (line.starts_with("HTTP/")) {
    // A new header block: an interim answer or a redirect replaces the old one.
    self->pending_headers_.clear();
    self->pending_status_ = 0;
    auto space = line.find(' ');
    // "HTTP/1.1 200 OK" and "HTTP/2 200" both have the code after the first space; the digits
    // build up as 2, 20, 200. Without a space the status stays 0.
    if (space != std::string_view::npos) {
      int code = 0;
      for (size_t i = space + 1; i < line.size() && std::isdigit((unsigned char)line[i]); ++i)
        code = code * 10 + (line[i] - '0');
      self->pending_status_ = code;
    }
    return n;
  }
  std::string_view content = trim_http_space(line);
  if (content.empty()) {
    // 1xx blocks are interim, and a 3xx with Location is one step of a redirect while following is
    // on, so both wait for the next block. With max_redirects at 0 a 302 is itself the answer; 304
    // is one in either case.
    const int code = self->pending_status_;
    bool interim = code >= 100 && code < 200;
    bool followed = false;
    if (self->options_.max_redirects > 0 && code >= 300 && code < 400 && code != 304) {
      for (const Header& h : self->pending_headers_)
        if (ascii_iequals(h.name, "Location")) followed = true;
    }
    if (!interim && !followed && !self->head_complete_) {
      self->head_complete_ = true;
      self->status = code;
      self->headers = self->pending_headers_;
    }
    return n;
  }
  auto colon = content.find(':');
  if (colon != std::string_view::npos) {
    self->pending_headers_.push_back({std::string(trim_http_space(content.substr(0, colon))),
                                      std::string(trim_http_space(content.substr(colon + 1)))});
  }
  return n;
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  const size_t n = size * count;
  self->last_activity_ = Clock::now();
  // Body bytes mean that libcurl takes the last block as the answer, even if on_header left it
  // open as a redirect.
  if (!self->head_complete_) {
    self->head_complete_ = true;
    self->status = self->pending_status_;
    self->headers = self->pending_headers_;
  }
  // The limit is tested before the append, so `body_` stays within it; exactly max_body_bytes
  // still passes. Zero means no limit.
  self->body_total_ += n;
  if (self->options_.max_body_bytes > 0 && self->body_total_ > self->options_.max_body_bytes) {
    self->body_too_large_ = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  self->body_.append(data, n);
  return n;
}

// libcurl calls this repeatedly, also while nothing arrives. With a read time-out of 60 s and the
// last byte at second 10, the first call after second 70 aborts.
int Transfer::on_progress(void* self_ptr, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* self = static_cast<Transfer*>(self_ptr);
  if (self->options_.cancelled && self->options_.cancelled()) {
    self->cancelled_ = true;
    return 1;  // abort
  }
  if (self->options_.read_timeout.count() > 0 &&
      Clock::now() - self->last_activity_ > self->options_.read_timeout) {
    self->read_timed_out_ = true;
    return 1;  // abort
  }
  return 0;
}

// Runs after the name lookup, for each socket libcurl opens, so the filter judges the address
// about to be connected to, also after a redirect. CURL_SOCKET_BAD makes that connection attempt
// fail, and the stored reason becomes the error text.
curl_socket_t Transfer::on_open_socket(void* self_ptr, curlsocktype, struct curl_sockaddr* a) {
  auto* self = static_cast<Transfer*>(self_ptr);
  if (self->options_.peer_filter) {
    PeerAddress peer;
    char text[INET6_ADDRSTRLEN] = {};
    if (a->family == AF_INET) {
      auto* in = reinterpret_cast<const sockaddr_in*>(&a->addr);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      peer.port = ntohs(in->sin_port);
    } else if (a->family == AF_INET6) {
      auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a->addr);
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      peer.port = ntohs(in6->sin6_port);
      peer.ipv6 = true;
    } else {
      self->refused_peer_ = "connection refused: unsupported address family";
      return CURL_SOCKET_BAD;
    }
    peer.ip = text;
    auto verdict = self->options_.peer_filter(peer);
    if (!verdict) {
      self->refused_peer_ = verdict.error();
      return CURL_SOCKET_BAD;
    }
  }
  // SOCK_CLOEXEC keeps the socket from passing to programs this process starts.
  return socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

std::string Transfer::error_text(CURLcode code) const {
  // The recorded causes come first, because libcurl sees only a failed connect, an abort or a
  // write error, and its own text would hide the reason.
  if (!refused_peer_.empty()) return refused_peer_;
  if (cancelled_) return std::string(kCancelledText);
  if (read_timed_out_)
    return fmt::format("operation timed out: no data received for {} ms",
                       options_.read_timeout.count());
  if (body_too_large_)
    return fmt::format("response body is larger than {} bytes", options_.max_body_bytes);
  if (error_buffer_[0] != '\0')
    return fmt::format("{}: {}", curl_easy_strerror(code), std::string_view(error_buffer_));
  return curl_easy_strerror(code);
}

void Transfer::pump() {
  int running = 0;
  curl_multi_perform(multi_, &running);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
      done_ = true;
      result_ = msg->data.result;
    }
  }
  if (!done_ && running == 0) {
    done_ = true;  // ended without a message: treat as finished
  }
  if (!done_) {
    int fds = 0;
    // Waits at most 100 ms, so the callbacks get a turn to notice a cancel or time-out on a silent
    // connection.
    curl_multi_poll(multi_, nullptr, 0, 100, &fds);
  }
}

std::expected<void, std::string> Transfer::wait_for_head() {
  last_activity_ = Clock::now();
  while (!head_complete_ && !done_) pump();
  if (!head_complete_) {
    // The transfer ended before a complete head; an error in the body after a
    // complete head is reported by the reads instead.
    if (result_ != CURLE_OK) return std::unexpected(error_text(result_));
    // The transfer ended without an error but left its last block open; that block becomes the
    // answer, unless no status was read at all.
    if (pending_status_ == 0) return std::unexpected("the server sent no response");
    head_complete_ = true;
    status = pending_status_;
    headers = pending_headers_;
  }
  char* url = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) final_url = url;
  return {};
}

std::expected<std::optional<std::string>, std::string> Transfer::next_chunk() {
  // A cancelled request hands out nothing more, not even what it holds.
  if (!cancelled_ && options_.cancelled && options_.cancelled()) {
    cancelled_ = true;
    done_ = true;
    result_ = CURLE_ABORTED_BY_CALLBACK;
    body_.clear();
  }
  if (cancelled_) return std::unexpected(std::string(kCancelledText));
  // The read time-out counts the wait of this call only, not the time the
  // caller spent between two calls.
  last_activity_ = Clock::now();
  while (body_.empty() && !done_) pump();
  // Received bytes go out before a transfer error does, so a reader may get good chunks first and
  // the failure on a later call. The swap hands over the whole buffer and leaves it empty.
  if (!body_.empty()) {
    std::string out;
    out.swap(body_);
    return out;
  }
  if (result_ != CURLE_OK) return std::unexpected(error_text(result_));
  return std::optional<std::string>();
}

// Defined here because destroying or moving the unique_ptr's content needs the complete Transfer.
// A moved-from response holds none, so its methods must not be called.
HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

int HttpResponse::status() const {
  return transfer_->status;
}
std::string HttpResponse::status_line() const {
  return status_text(transfer_->status);
}
const std::vector<Header>& HttpResponse::headers() const {
  return transfer_->headers;
}
// The name matches in any letter case, and of repeated headers the last one wins.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::optional<std::string> found;
  for (const Header& h : transfer_->headers)
    if (ascii_iequals(h.name, name)) found = h.value;
  return found;
}
const std::string& HttpResponse::final_url() const {
  return transfer_->final_url;
}

std::expected<std::optional<std::string>, std::string> HttpResponse::next_chunk() {
  return transfer_->next_chunk();
}

// Returns the whole remaining body or an error, in which case the part already read is discarded.
// Chunks taken earlier with next_chunk are not included.
std::expected<std::string, std::string> HttpResponse::read_all() {
  std::string all;
  for (;;) {
    auto chunk = next_chunk();
    if (!chunk) return std::unexpected(chunk.error());
    if (!*chunk) return all;
    all += **chunk;
  }
}

std::expected<HttpClient, std::string> HttpClient::create(ClientOptions options) {
  if (CURLcode code = global_init_result(); code != CURLE_OK)
    return std::unexpected(fmt::format("libcurl could not start: {}", curl_easy_strerror(code)));
  // Zero passes, as it stands for an unset limit or no redirects; negative values would otherwise
  // be skipped silently by the tests in start().
  if (options.connect_timeout.count() < 0 || options.total_timeout.count() < 0 ||
      options.read_timeout.count() < 0 || options.max_redirects < 0)
    return std::unexpected("time-outs and the redirect limit cannot be negative");
  return HttpClient(std::move(options));
}

// An HTTP error status is not an error here: a 404 comes back as a response, so callers test
// is_success(). An early return destroys the Transfer and with it the libcurl handles.
std::expected<HttpResponse, std::string> HttpClient::send(const HttpRequest& request) const {
  if (auto valid = check_request_url(request.url); !valid) return std::unexpected(valid.error());
  auto transfer = std::make_unique<Transfer>(options_, request);
  if (auto started = transfer->start(); !started) return std::unexpected(started.error());
  if (auto head = transfer->wait_for_head(); !head) return std::unexpected(head.error());
  return HttpResponse(std::move(transfer));
}

}  // namespace tabrelle::http
