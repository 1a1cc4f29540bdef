/*
 * Serves HTTP requests on the loopback interface from a single thread built around poll(). start()
 * binds a listener, creates an eventfd for waking the loop, and launches serve(), which owns the
 * connection list and closes the listener when it ends. Each connection moves forward through its
 * phases: on_readable() collects and parses the head and calls the handler, answer() queues the
 * reply, and on_writable() sends it and shuts the sending side. Other threads reach the loop
 * through stop(), which sets an atomic flag, rings the eventfd and joins the thread.
 */
#include "util/loopback_http_server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "util/ascii.h"

namespace tabrelle::http {
namespace {

using Clock = std::chrono::steady_clock;

std::string os_error(int error) {
  return fmt::format("{} (os error {})", std::strerror(error), error);
}

// Reading the request; writing the answer; then, with our side shut, reading
// and discarding what the client still sends, so that closing does not reset
// the connection before the client has read the answer.
enum class Phase { Reading, Writing, Draining };

// Both limits bound the Draining phase, so a client that keeps sending after its answer cannot
// hold a slot for long: whichever is reached first closes the connection.
constexpr std::size_t kMaxDrainedBytes = 64 * 1024;
constexpr std::chrono::milliseconds kMaxDrainTime{1000};

// fd is a plain integer with no owner behind it: erasing a Connection does not close the socket,
// so each erase must be paired with ::close. The deadline belongs to the current phase and is set
// anew when the phase changes.
struct Connection {
  int fd = -1;
  Phase phase = Phase::Reading;
  Clock::time_point deadline;
  std::string in;
  std::string out;
  // Offset into `out` of the first byte not yet sent; a partial send resumes from here.
  std::size_t sent = 0;
  std::size_t drained = 0;
  bool stop_after = false;
};

LoopbackResponse plain(int status, std::string body) {
  LoopbackResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Builds the whole answer as one string, so sending needs only an offset. Content-Length counts
// the body's bytes: "Bad Request" gives 11.
std::string serialise(const LoopbackResponse& response, bool allow_header) {
  std::string out = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
      "Connection: close\r\n",
      response.status, reason_phrase(response.status), response.content_type, response.body.size());
  if (allow_header) out += "Allow: GET\r\n";
  out += "\r\n";
  out += response.body;
  return out;
}

// Parses a complete request head; an error is the answer to send instead.
std::expected<LoopbackRequest, LoopbackResponse> parse_head(std::string_view head) {
  // The strings are copied out of `head`, because answer() later clears the buffer that `head`
  // points into.
  LoopbackRequest request;
  std::size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  std::size_t first = line.find(' ');
  std::size_t last = line.rfind(' ');
  // The method ends at the first space and the version starts after the last one. In "GET
  // /cb?code=1 HTTP/1.1" these are at 3 and 14, which leaves the ten characters from 4 as the
  // target. A line with one space or none, or with a leading space, is refused.
  if (first == std::string_view::npos || first == last || first == 0)
    return std::unexpected(plain(400, "Bad Request"));
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, last - first - 1));
  // Two adjacent spaces give an empty target, and a third space ends up inside the target; both
  // are answered with 400.
  if (!line.substr(last + 1).starts_with("HTTP/1.") || request.target.empty() ||
      request.target.find(' ') != std::string::npos)
    return std::unexpected(plain(400, "Bad Request"));
  // With no header fields, pos equals head.size() here and the loop does not run.
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view field = head.substr(pos, end - pos);
    pos = end + 2;
    if (field.empty()) continue;
    std::size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0)
      return std::unexpected(plain(400, "Bad Request"));
    // Rejecting spaces in the name also refuses "Name : value" and folded continuation lines,
    // which begin with white space. The loop variable is unsigned so that bytes from 0x80 up
    // compare as large values, not negative ones.
    for (unsigned char c : field.substr(0, colon))
      if (c <= ' ' || c >= 0x7F) return std::unexpected(plain(400, "Bad Request"));
    request.headers.push_back({std::string(trim_http_space(field.substr(0, colon))),
                               std::string(trim_http_space(field.substr(colon + 1)))});
  }
  return request;
}

}  // namespace

std::optional<std::string> LoopbackRequest::header(std::string_view name) const {
  std::optional<std::string> found;
  // No early exit: a later match overwrites an earlier one.
  for (const Header& h : headers)
    if (ascii_iequals(h.name, name)) found = h.value;
  return found;
}

// Returns a view into `target`, so it is valid only while the request lives and `target` is
// unchanged. With neither mark present, npos makes substr keep the whole target.
std::string_view LoopbackRequest::path() const {
  std::string_view t = target;
  return t.substr(0, t.find_first_of("?#"));
}

std::string_view LoopbackRequest::query() const {
  std::string_view t = target;
  std::size_t q = t.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = t.substr(q + 1);
  return query.substr(0, query.find('#'));
}

// Splits at "&" first and decodes afterwards, so an escaped "&" or "=" stays part of its name or
// value. For "a=1&a=2+3&b", key "a" gives "2 3", and "b" gives an empty string rather than no
// value.
std::optional<std::string> query_parameter(std::string_view query, std::string_view key) {
  std::optional<std::string> found;
  std::size_t pos = 0;
  // pos may equal query.size() after a trailing "&"; that last pair is empty, is skipped, and the
  // loop ends.
  while (pos <= query.size()) {
    std::size_t amp = query.find('&', pos);
    std::string_view pair = query.substr(pos, amp == std::string_view::npos ? amp : amp - pos);
    std::size_t eq = pair.find('=');
    if (!pair.empty() && form_decode(pair.substr(0, eq)) == key)
      found = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
  return found;
}

// limits, handler, port and wake are set before the thread starts and are not changed while it
// runs. From then on the listener belongs to the serving thread; the two atomics are what both
// sides read and write.
struct LoopbackHttpServer::State {
  LoopbackLimits limits;
  Handler handler;
  int listener = -1;
  int wake = -1;  // eventfd: stop() rings it
  std::uint16_t port = 0;
  std::atomic<bool> listening{true};
  std::atomic<bool> stop_requested{false};
  std::thread thread;
  std::mutex stop_mutex;

  void serve();
  void accept_all(std::list<Connection>& connections);
  // Reads what has arrived; true when the connection is to be closed.
  bool on_readable(Connection& c);
  // Sends what the socket takes; true when the connection is done.
  bool on_writable(Connection& c, bool& stop_now);
  void answer(Connection& c, const LoopbackResponse& response, bool allow_header = false);
};

// Only queues the answer; on_writable() does the sending. The deadline restarts here, after the
// handler has returned, so a slow handler does not use up the time for sending its own answer.
void LoopbackHttpServer::State::answer(Connection& c, const LoopbackResponse& response,
                                       bool allow_header) {
  c.out = serialise(response, allow_header);
  c.sent = 0;
  c.phase = Phase::Writing;
  c.stop_after = response.stop_after;
  c.deadline = Clock::now() + limits.read_timeout;
  c.in.clear();
  c.in.shrink_to_fit();
}

// Accepts until the queue is empty. New connections are appended, so the list stays in order of
// arrival and the first match below is the oldest. A connection that is draining can be pushed out
// too, since its answer has already been handed to the socket.
void LoopbackHttpServer::State::accept_all(std::list<Connection>& connections) {
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a transient error: poll again later
    if (connections.size() >= limits.max_connections) {
      // Push out the oldest client still sending its request; when every slot
      // is answering, refuse the newcomer instead.
      auto oldest = std::find_if(connections.begin(), connections.end(),
                                 [](const Connection& c) { return c.phase != Phase::Writing; });
      if (oldest == connections.end()) {
        ::close(fd);
        continue;
      }
      ::close(oldest->fd);
      connections.erase(oldest);
    }
    Connection c;
    c.fd = fd;
    c.deadline = Clock::now() + limits.read_timeout;
    connections.push_back(std::move(c));
  }
}

bool LoopbackHttpServer::State::on_readable(Connection& c) {
  char buffer[4096];
  if (c.phase == Phase::Draining) {
    for (;;) {
      ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n == 0) return true;
      // No more data for now, or an interrupted call, keeps the connection open; other errors
      // close it.
      if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
      c.drained += static_cast<std::size_t>(n);
      if (c.drained > kMaxDrainedBytes) return true;
    }
  }
  for (;;) {
    ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n == 0) return true;  // the client gave up before a whole request
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    c.in.append(buffer, static_cast<std::size_t>(n));
    // Searches the whole buffer, not just the new piece, because the blank line may be split
    // between two reads.
    std::size_t head_end = c.in.find("\r\n\r\n");
    if (head_end == std::string::npos) {
      if (c.in.size() > limits.max_request_bytes) {
        answer(c, plain(431, "Request Header Fields Too Large"));
        return false;
      }
      continue;
    }
    // The check above sees only heads without their end. With a limit of 8192, a buffer of exactly
    // 8192 bytes passes it, and the next read may complete a head of 8200 bytes, which is caught
    // here.
    if (head_end + 4 > limits.max_request_bytes) {
      answer(c, plain(431, "Request Header Fields Too Large"));
      return false;
    }
    // Keeps the line break of the last header line but not the blank line. Bytes after the head
    // are dropped when the answer is queued.
    auto request = parse_head(std::string_view(c.in).substr(0, head_end + 2));
    if (!request) {
      answer(c, request.error());
    } else if (request->method != "GET") {
      answer(c, plain(405, "Method Not Allowed"), true);
    } else if (request->header("Transfer-Encoding") ||
               request->header("Content-Length").value_or("0") != "0") {
      // "Content-Length: 0" passes; a Transfer-Encoding header or another length value is refused.
      answer(c, plain(413, "Payload Too Large"));
    } else {
      LoopbackResponse response;
      // The handler runs on the serving thread, so other connections wait until it returns. An
      // exception leaving the thread would end the process; it becomes a 500 instead.
      try {
        response = handler(*request);
      } catch (...) {
        response = plain(500, "Internal Server Error");
      }
      answer(c, response);
    }
    return false;
  }
}

bool LoopbackHttpServer::State::on_writable(Connection& c, bool& stop_now) {
  while (c.sent < c.out.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the process.
    ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
      break;  // the client went away
    }
    c.sent += static_cast<std::size_t>(n);
  }
  // Reached after a complete send and also after a failed one, so a client that went away does not
  // keep the server running.
  if (c.stop_after) stop_now = true;
  if (c.sent < c.out.size()) return true;
  ::shutdown(c.fd, SHUT_WR);
  c.phase = Phase::Draining;
  c.out.clear();
  c.out.shrink_to_fit();
  // Taking the minimum means draining can shorten the time left for the answer but not extend it.
  c.deadline = std::min(c.deadline, Clock::now() + kMaxDrainTime);
  return false;
}

void LoopbackHttpServer::State::serve() {
  std::list<Connection> connections;
  const bool has_lifetime = limits.lifetime.count() > 0;
  const Clock::time_point end_of_life = Clock::now() + limits.lifetime;
  bool stop_now = false;
  while (!stop_now && !stop_requested.load()) {
    Clock::time_point now = Clock::now();
    if (has_lifetime && now >= end_of_life) break;
    // Drop clients that ran out of time.
    for (auto it = connections.begin(); it != connections.end();) {
      if (now >= it->deadline) {
        ::close(it->fd);
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
    // Without a lifetime or open connections the loop still wakes once an hour, which does no
    // harm. Otherwise the nearest deadline decides.
    Clock::time_point wake_at = has_lifetime ? end_of_life : now + std::chrono::hours(1);
    for (const auto& c : connections) wake_at = std::min(wake_at, c.deadline);

    std::vector<pollfd> fds;
    fds.push_back({wake, POLLIN, 0});
    fds.push_back({listener, POLLIN, 0});
    for (const auto& c : connections)
      fds.push_back({c.fd, static_cast<short>(c.phase == Phase::Writing ? POLLOUT : POLLIN), 0});
    // Rounded up: with 2.3 ms left, a wait of 2 would wake too early and then spin on zero waits
    // until the deadline passes.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake_at - now).count();
    int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
    if (ready < 0 && errno != EINTR) break;
    // A timeout or a signal goes back to the top, where expired clients are dropped and the
    // lifetime is checked.
    if (ready <= 0) continue;
    if (fds[0].revents != 0) break;

    std::size_t index = 2;
    // fds[2 + k] belongs to the k-th connection as the list stood before poll. index therefore
    // advances even when an entry is erased, and new connections are accepted only after this
    // walk, so that they do not shift the pairing.
    for (auto it = connections.begin(); it != connections.end() && !stop_now; ++index) {
      short events = fds[index].revents;
      bool close_it = false;
      if (events != 0) {
        if (it->phase == Phase::Writing) {
          close_it = on_writable(*it, stop_now);
        } else {
          close_it = on_readable(*it);
          // An answer is usually sent at once, without another turn of poll.
          if (!close_it && it->phase == Phase::Writing) close_it = on_writable(*it, stop_now);
        }
      }
      if (close_it) {
        ::close(it->fd);
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
    if (!stop_now && (fds[1].revents & POLLIN) != 0) accept_all(connections);
  }
  listening.store(false);
  for (auto& c : connections) ::close(c.fd);
  ::close(listener);
  listener = -1;
}

LoopbackHttpServer::LoopbackHttpServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The eventfd is closed only after stop() has joined the thread, which polls it until then.
LoopbackHttpServer::~LoopbackHttpServer() {
  stop();
  if (state_->wake >= 0) ::close(state_->wake);
}

std::uint16_t LoopbackHttpServer::port() const {
  return state_->port;
}

bool LoopbackHttpServer::listening() const {
  return state_->listening.load();
}

void LoopbackHttpServer::stop() {
  // The lock lets concurrent callers join just once: a later one waits, then finds the thread no
  // longer joinable.
  std::lock_guard lock(state_->stop_mutex);
  state_->stop_requested.store(true);
  std::uint64_t one = 1;
  // Setting the flag alone would not interrupt a poll() already waiting; the write makes the
  // eventfd readable.
  if (state_->wake >= 0) (void)!::write(state_->wake, &one, sizeof one);
  if (state_->thread.joinable()) state_->thread.join();
}

std::expected<std::unique_ptr<LoopbackHttpServer>, std::string> LoopbackHttpServer::start(
    const std::vector<std::uint16_t>& ports, LoopbackLimits limits, Handler handler) {
  auto state = std::make_unique<State>();
  state->limits = limits;
  state->handler = std::move(handler);

  std::vector<std::uint16_t> candidates = ports;
  if (candidates.empty()) candidates.push_back(0);
  std::string last_error = "no port to bind";
  for (std::uint16_t candidate : candidates) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(os_error(errno));
    // SO_REUSEADDR only: with SO_REUSEPORT another process could bind the same
    // port and read the redirect.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(candidate);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0) {
      // errno is read before ::close, which may overwrite it.
      last_error = os_error(errno);
      ::close(fd);
      continue;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    state->listener = fd;
    // Read back from the socket, because for candidate 0 the system chose the port.
    state->port = ntohs(address.sin_port);
    break;
  }
  if (state->listener < 0) return std::unexpected(last_error);
  state->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state->wake < 0) {
    std::string error = os_error(errno);
    ::close(state->listener);
    return std::unexpected(error);
  }
  // The raw pointer stays valid when `state` is moved below: only ownership changes hands, the
  // State itself stays in place, and the destructor joins the thread before State is freed.
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->serve(); });
  return std::unique_ptr<LoopbackHttpServer>(new LoopbackHttpServer(std::move(state)));
}

}  // namespace tabrelle::http
