#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for client tests that need control over
// the exact bytes on the wire: it records each raw request and answers with a
// scripted list of byte pieces, optionally pausing before each, then closes the
// connection (a close-delimited body unless the script says otherwise).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tabrelle::testing {

struct ScriptStep {
  std::string bytes;
  std::chrono::milliseconds pause_before{0};
};

class ScriptedHttpServer {
 public:
  using Responder = std::function<std::vector<ScriptStep>(const std::string& raw_request)>;

  explicit ScriptedHttpServer(Responder responder) : responder_(std::move(responder)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  // Answers every request with the same script.
  explicit ScriptedHttpServer(std::vector<ScriptStep> script)
      : ScriptedHttpServer([script](const std::string&) { return script; }) {}

  ~ScriptedHttpServer() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    if (thread_.joinable()) thread_.join();
  }

  std::uint16_t port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base_url() + path; }

  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The body of the last request (after the empty line).
  std::string last_body() const {
    auto all = requests();
    if (all.empty()) return {};
    auto pos = all.back().find("\r\n\r\n");
    return pos == std::string::npos ? std::string() : all.back().substr(pos + 4);
  }
  // The header lines of the last request, request line excluded, in order.
  std::vector<std::string> last_header_lines() const {
    std::vector<std::string> lines;
    auto all = requests();
    if (all.empty()) return lines;
    const std::string& raw = all.back();
    auto end = raw.find("\r\n\r\n");
    std::size_t pos = raw.find("\r\n");
    while (pos != std::string::npos && pos < end) {
      auto next = raw.find("\r\n", pos + 2);
      lines.push_back(raw.substr(pos + 2, next - pos - 2));
      pos = next;
    }
    return lines;
  }

  // A response head for a close-delimited body.
  static std::string head(int status, const std::string& reason,
                          const std::string& extra_headers = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra_headers +
           "Connection: close\r\n\r\n";
  }

 private:
  void serve() {
    while (!stopping_) {
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      std::string raw = read_request(fd);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(raw);
      }
      for (const ScriptStep& step : responder_(raw)) {
        if (step.pause_before.count() > 0) std::this_thread::sleep_for(step.pause_before);
        if (stopping_) break;
        if (!send_all(fd, step.bytes)) break;
      }
      ::shutdown(fd, SHUT_WR);
      char sink[256];
      // Let the client finish reading before the socket goes away.
      timeval tv{0, 200000};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      while (::recv(fd, sink, sizeof sink, 0) > 0) {
      }
      ::close(fd);
    }
  }

  static bool send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  static std::string read_request(int fd) {
    std::string raw;
    char buf[4096];
    std::size_t need = std::string::npos;
    for (;;) {
      auto end = raw.find("\r\n\r\n");
      if (end != std::string::npos && need == std::string::npos) {
        std::size_t length = 0;
        std::string lower = raw.substr(0, end);
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto cl = lower.find("\r\ncontent-length:");
        if (cl != std::string::npos) length = std::stoul(lower.substr(cl + 17));
        need = end + 4 + length;
      }
      if (need != std::string::npos && raw.size() >= need) return raw;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return raw;
      raw.append(buf, static_cast<std::size_t>(n));
    }
  }

  Responder responder_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace tabrelle::testing
