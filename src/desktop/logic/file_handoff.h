#pragma once
// Files handed to the page as one-time addresses on the page's own scheme. A
// file's bytes as text over the bridge become a string as large as the file
// (a third larger) that the page's main thread has to receive and decode; an
// address lets the page's reader worker fetch the bytes as binary instead. A
// command puts the bytes here under a fresh unguessable name and gives the
// page the address; the first request for it takes the bytes, every later one
// finds nothing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabrelle::desktop {

// The path below the page's origin under which handed-off files are served.
inline constexpr std::string_view kHandoffPathPrefix = "/handoff/";

class FileHandoff {
 public:
  using Clock = std::chrono::steady_clock;

  // At most `max_waiting` files wait at once (the oldest is dropped for a new
  // one), each for at most `lifetime`: bytes the page never fetches are not
  // kept for the rest of the run.
  explicit FileHandoff(std::size_t max_waiting = 4,
                       Clock::duration lifetime = std::chrono::minutes(2));

  // Keeps the bytes under a new name; answers the path the page fetches
  // ("/handoff/<64 hex digits>"). Safe from any thread.
  std::string offer(std::vector<std::uint8_t> bytes, Clock::time_point now = Clock::now());

  // The bytes waiting under a request path, handed over once: an unknown,
  // taken or expired path answers nothing. Safe from any thread.
  std::optional<std::vector<std::uint8_t>> take(std::string_view path,
                                                Clock::time_point now = Clock::now());

  // Files waiting now.
  std::size_t waiting() const;

 private:
  struct Entry {
    std::vector<std::uint8_t> bytes;
    Clock::time_point offered;
  };
  void drop_expired(Clock::time_point now);

  std::size_t max_waiting_;
  Clock::duration lifetime_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// Whether a request for a handed-off file may take it: a plain GET from the
// page itself. A request that names an origin must name the page's; WebKit
// sends none for the page's own same-origin reads.
bool may_take_handoff(std::string_view method, std::optional<std::string_view> origin);

}  // namespace tabrelle::desktop
