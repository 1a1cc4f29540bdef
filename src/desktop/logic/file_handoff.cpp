/*
 * Keeps byte buffers in a map under random names until they are fetched, expire or are pushed out.
 * offer and take both clear expired entries first under the mutex, so expiry needs no timer but
 * happens only when one of them is called.
 */
#include "desktop/logic/file_handoff.h"

#include <openssl/rand.h>

#include <fmt/format.h>

#include <array>
#include <stdexcept>

#include "desktop/logic/page_origin.h"
#include "util/ascii.h"

namespace tabrelle::desktop {
namespace {

// 256 random bits: the name is the only thing that admits a request.
std::string new_name() {
  std::array<unsigned char, 32> bytes{};
  // Anything but 1 means the buffer may not be random, so no name is made from it.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("no random bytes for a file address");
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

}  // namespace

// A limit of 0 becomes 1, since with 0 the loop in offer would go on to erase from an empty map.
FileHandoff::FileHandoff(std::size_t max_waiting, Clock::duration lifetime)
    : max_waiting_(max_waiting == 0 ? 1 : max_waiting), lifetime_(lifetime) {}

// The caller holds the mutex. An entry exactly as old as the lifetime still stays.
void FileHandoff::drop_expired(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.offered > lifetime_)
      it = entries_.erase(it);
    else
      ++it;
  }
}

std::string FileHandoff::offer(std::vector<std::uint8_t> bytes, Clock::time_point now) {
  std::string name = new_name();
  std::lock_guard lock(mutex_);
  drop_expired(now);
  // Makes room before inserting: with a limit of 4 and 4 waiting, the oldest goes and the new file
  // is the fourth.
  while (entries_.size() >= max_waiting_) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->second.offered < oldest->second.offered) oldest = it;
    entries_.erase(oldest);
  }
  entries_.emplace(name, Entry{std::move(bytes), now});
  return std::string(kHandoffPathPrefix) + name;
}

std::optional<std::vector<std::uint8_t>> FileHandoff::take(std::string_view path,
                                                           Clock::time_point now) {
  if (!path.starts_with(kHandoffPathPrefix)) return std::nullopt;
  const std::string_view name = path.substr(kHandoffPathPrefix.size());
  std::lock_guard lock(mutex_);
  drop_expired(now);
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  // The bytes are moved out before the erase, which would destroy them.
  auto bytes = std::move(it->second.bytes);
  entries_.erase(it);
  return bytes;
}

std::size_t FileHandoff::waiting() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

bool may_take_handoff(std::string_view method, std::optional<std::string_view> origin) {
  if (method != "GET") return false;
  // A request without an origin passes; one that names an origin is compared in lower case.
  return !origin || ascii_lower(*origin) == kPageOrigin;
}

}  // namespace tabrelle::desktop
