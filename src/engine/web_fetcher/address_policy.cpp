/*
 * Decides from a peer's numeric address whether a connection may go ahead. The address text is
 * parsed to bytes and sorted into a kind, and the kind alone settles the answer: success, or an
 * error naming the kind and the address. Text that does not parse is refused as well.
 */
#include "engine/web_fetcher/address_policy.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace tabrelle::web {
namespace {

// Off unless switched on; atomic, so one thread can change it while others read it.
std::atomic<bool> loopback_allowed{false};

enum class Kind { Allowed, Loopback, LinkLocal, Unspecified, Multicast, Invalid };

// Expects four bytes in network order, so a[0] is the first number of the dotted form.
Kind classify_v4(const std::uint8_t* a) {
  if (a[0] == 127) return Kind::Loopback;
  if (a[0] == 169 && a[1] == 254) return Kind::LinkLocal;
  if (a[0] == 0) return Kind::Unspecified;
  if (a[0] >= 224 && a[0] <= 239) return Kind::Multicast;
  return Kind::Allowed;
}

Kind classify(const http::PeerAddress& peer) {
  if (!peer.ipv6) {
    std::array<std::uint8_t, 4> a{};
    if (inet_pton(AF_INET, peer.ip.c_str(), a.data()) != 1) return Kind::Invalid;
    return classify_v4(a.data());
  }
  std::array<std::uint8_t, 16> a{};
  if (inet_pton(AF_INET6, peer.ip.c_str(), a.data()) != 1) return Kind::Invalid;
  bool zero_prefix = true;
  for (int i = 0; i < 10; ++i) zero_prefix = zero_prefix && a[i] == 0;
  // An IPv4 address carried in IPv6 (::ffff:a.b.c.d) is judged as IPv4.
  if (zero_prefix && a[10] == 0xFF && a[11] == 0xFF) return classify_v4(a.data() + 12);
  // Separates ::1 from ::, which differ only in the last byte.
  bool all_zero_but_last =
      zero_prefix && a[10] == 0 && a[11] == 0 && a[12] == 0 && a[13] == 0 && a[14] == 0;
  if (all_zero_but_last && a[15] == 1) return Kind::Loopback;
  if (all_zero_but_last && a[15] == 0) return Kind::Unspecified;
  // Matches fe80::/10: the mask keeps the top two bits of the second byte, so fe80 to febf match
  // and fec0 does not.
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return Kind::LinkLocal;
  if (a[0] == 0xFF) return Kind::Multicast;
  return Kind::Allowed;
}

}  // namespace

std::expected<void, std::string> check_fetch_peer(const http::PeerAddress& peer) {
  Kind kind = classify(peer);
  if (kind == Kind::Allowed) return {};
  // The switch lifts the refusal for loopback alone; the other kinds stay refused.
  if (kind == Kind::Loopback && loopback_allowed.load()) return {};
  std::string_view what = kind == Kind::Loopback      ? "a loopback"
                          : kind == Kind::LinkLocal   ? "a link-local"
                          : kind == Kind::Unspecified ? "an unspecified"
                          : kind == Kind::Multicast   ? "a multicast"
                                                      : "an unreadable";
  return std::unexpected(fmt::format("refused to connect to {} address ({})", what, peer.ip));
}

#ifdef TABRELLE_TEST_SEAMS
void allow_loopback_for_tests(bool allowed) {
  loopback_allowed.store(allowed);
}
#endif

}  // namespace tabrelle::web
