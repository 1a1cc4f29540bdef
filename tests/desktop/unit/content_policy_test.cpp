/*
 * Checks that inline scripts in a page's HTML are found and hashed, and that the policy built from
 * the same HTML lists such a hash beside 'self' in script-src. The policy tests search for exact
 * directive text, so a change in source order or spacing fails them even where a browser would
 * read the policy the same way.
 */
#include "desktop/logic/content_policy.h"

#include <gtest/gtest.h>

namespace tabrelle::desktop {
namespace {

// SHA-256 of "alert(1)" in base64, as `echo -n 'alert(1)' | openssl sha256 -binary | base64`.
constexpr const char* kAlertHash = "sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI=";

// A src attribute rules a script out even when it has no value, while data-src does not. The tag
// name matches in any case but must match whole, and a script that is never closed gives no hash.
TEST(InlineScriptHashes, HashesOnlyScriptsWithoutASource) {
  struct Case {
    const char* name;
    const char* html;
    std::vector<std::string> expected;
  };
  // Hashes are expected in document order; the last case skips its first script, which has a src,
  // and lists the other two.
  const Case cases[] = {
      {"inline", "<p><script>alert(1)</script>", {kAlertHash}},
      {"attributes and upper case",
       "<SCRIPT type=\"text/javascript\">alert(1)</Script>",
       {kAlertHash}},
      {"external module", "<script type=\"module\" crossorigin src=\"/a.js\"></script>", {}},
      {"src without value", "<script async src>alert(1)</script>", {}},
      {"data-src is not src", "<script data-src=\"x\">alert(1)</script>", {kAlertHash}},
      {"not a script tag", "<scripts>alert(1)</scripts>", {}},
      {"unterminated", "<script>alert(1)", {}},
      {"two in order",
       "<script src=/x.js></script><script>alert(1)</script><script></script>",
       {kAlertHash, "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inline_script_hashes(c.html), c.expected) << c.name;
  }
}

TEST(ContentSecurityPolicy, AllowsOwnScriptsAndHashedInlineOnesButNoEval) {
  const std::string policy = content_security_policy("<script>alert(1)</script>");
  // The closing semicolon is part of the searched text, so it also proves that no further source
  // follows the hash in this directive.
  EXPECT_NE(policy.find(std::string("script-src 'self' '") + kAlertHash + "';"), std::string::npos)
      << policy;
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos) << policy;
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("form-action 'none'"), std::string::npos) << policy;
  EXPECT_EQ(policy.find("127.0.0.1"), std::string::npos) << policy;
  // The loopback option opens every port through a wildcard, while connect_origins adds just the
  // given origins, in the given order.
  EXPECT_NE(content_security_policy("", {.allow_loopback_http = true})
                .find("connect-src 'self' https: http://127.0.0.1:*;"),
            std::string::npos);
  // The local profile names its two services and no other local address.
  EXPECT_NE(content_security_policy(
                "", {.connect_origins = {"http://127.0.0.1:9099", "http://127.0.0.1:9098"}})
                .find("connect-src 'self' https: http://127.0.0.1:9099 http://127.0.0.1:9098;"),
            std::string::npos);
}

}  // namespace
}  // namespace tabrelle::desktop
