#pragma once
// Which resolved addresses the page fetcher may connect to. The model picks
// the URLs (and fetched pages can steer it), so loopback, link-local (cloud
// metadata services live there), unspecified and multicast destinations are
// refused on every hop; private ranges stay reachable.
#include <expected>
#include <string>

#include "util/http_client.h"

namespace tabrelle::web {

std::expected<void, std::string> check_fetch_peer(const http::PeerAddress& peer);

#ifdef TABRELLE_TEST_SEAMS
// Lets tests fetch from fake servers on 127.0.0.1.
void allow_loopback_for_tests(bool allowed);
#endif

}  // namespace tabrelle::web
