#pragma once
// The content-security policy served with every page response: scripts only
// from our own origin (plus the entry document's inline scripts, by hash), no
// eval, no plugins, no form posts, no foreign frames.
#include <string>
#include <string_view>
#include <vector>

namespace tabrelle::desktop {

// "sha256-<base64>" for each inline <script> (one without a src attribute) of
// an HTML document, in document order.
std::vector<std::string> inline_script_hashes(std::string_view html);

struct ContentPolicyOptions {
  // Test builds: the page may talk to fake services on http://127.0.0.1.
  bool allow_loopback_http = false;
  // Further origins the page may connect to (the local profile's two services).
  std::vector<std::string> connect_origins;
};

// The policy for a page whose entry document is `index_html`.
std::string content_security_policy(std::string_view index_html,
                                    const ContentPolicyOptions& options = {});

}  // namespace tabrelle::desktop
