/*
 * Accepted connections enter a queue that stamps each with its arrival time, and a fixed set of
 * threads takes them off and runs the library's job for them. The job calls back into
 * process_and_close_socket on the same thread, which is why the stamp can travel in a thread-local
 * instead of an argument. There it becomes an idle limit and a lifetime limit, and the stream
 * applies the current one to the wait before each read or write.
 */
#include "account_service/bounded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tabrelle::local_account {
namespace {

using Clock = std::chrono::steady_clock;

// What the pool knows of the connection its thread is about to serve: the
// server's connection handler runs inside the job and reads it from here.
struct Admission {
  Clock::time_point accepted;
  bool refused = false;
};
thread_local Admission current_admission;

// The server's task queue: a fixed set of threads and a bounded wait. A job
// past the bound still runs (only the job can close its socket), first and
// marked refused, so that it costs no more than the close.
class ConnectionPool final : public httplib::TaskQueue {
 public:
  // The threads start in the body, after every member is built, so work() may lock the mutex at
  // once.
  ConnectionPool(std::size_t threads, std::size_t waiting) : waiting_limit_(waiting) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      Job job{std::move(fn), {Clock::now(), false}};
      // With a limit of 256, a job that finds 256 waiting is refused. It is left out of waiting_,
      // so it takes no place from the jobs already in line.
      if (waiting_ >= waiting_limit_) {
        job.admission.refused = true;
        jobs_.push_front(std::move(job));
      } else {
        ++waiting_;
        jobs_.push_back(std::move(job));
      }
    }
    ready_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex so that a thread between testing the condition and falling asleep
      // cannot miss the wake-up.
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  struct Job {
    std::function<void()> run;
    Admission admission;
  };

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // An empty queue here means that stopping_ is set. Jobs still queued at shutdown are
        // therefore run, and their sockets closed, before the threads end.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        // A refused job never raised the count; lowering it here could wrap an unsigned zero to a
        // huge value and refuse everything after it.
        if (!job.admission.refused) --waiting_;
      }
      // Replaced before each run, outside the lock, so that the handler never reads the previous
      // connection's stamp.
      current_admission = job.admission;
      job.run();
    }
  }

  const std::size_t waiting_limit_;
  std::size_t waiting_ = 0;
  bool stopping_ = false;
  std::deque<Job> jobs_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::thread> threads_;
};

// A socket whose every wait ends at a fixed time.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(socket_t sock, Clock::time_point deadline) : sock_(sock), deadline_(deadline) {}

  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }

  bool is_readable() const override { return wait_for(POLLIN); }
  bool is_writable() const override { return wait_for(POLLOUT); }

  ssize_t read(char* ptr, size_t size) override {
    if (!wait_for(POLLIN)) return -1;
    ssize_t n;
    do n = ::recv(sock_, ptr, size, 0);
    while (n < 0 && errno == EINTR);
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!wait_for(POLLOUT)) return -1;
    ssize_t n;
    // MSG_NOSIGNAL makes a send to a connection the client has closed fail with EPIPE instead of
    // raising SIGPIPE.
    do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  bool wait_for(short events) const {
    for (;;) {
      // Rounded up, so 0.4 ms left polls for 1 ms instead of counting as expired. The time left is
      // measured again on each pass, so neither an interrupted poll nor the 60-second cap moves
      // the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{.fd = sock_, .events = events, .revents = 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
      // A hang-up or socket error also counts as ready; the recv or send that follows reports it.
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  void address_of(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ip.clear();
    port = 0;
    if (query(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
      ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
    }
    ip = text;
  }

  socket_t sock_;
  Clock::time_point deadline_;
};

}  // namespace

BoundedServer::BoundedServer(ConnectionLimits limits) : limits_(limits) {
  new_task_queue = [this] { return new ConnectionPool(limits_.threads, limits_.waiting); };
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  const Admission admission = current_admission;
  bool served = false;
  if (!admission.refused) {
    const auto end_of_life = admission.accepted + limits_.lifetime;
    DeadlineStream stream(sock, end_of_life);
    // Time spent in the queue counts: with the default 2 seconds, a connection that waited that
    // long for a thread is closed without being read.
    auto idle_until = admission.accepted + limits_.idle;
    for (std::size_t left = keep_alive_max_count_; svr_sock_ != INVALID_SOCKET && left > 0;
         --left) {
      // With the defaults, an answer finished 4 seconds after the accept would allow idling until
      // 6, but the lifetime cuts that to 5.
      stream.set_deadline(std::min(idle_until, end_of_life));
      if (!stream.is_readable()) break;
      // Once the first byte is there, the idle limit no longer applies; the request and its answer
      // share what is left of the lifetime.
      stream.set_deadline(end_of_life);
      bool closed = false;
      served = process_request(stream, left == 1, closed, {});
      if (!served || closed) break;
      idle_until = Clock::now() + limits_.idle;
    }
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace tabrelle::local_account
