/*
 * Builds the content-security policy from the entry document and the options. It scans the HTML
 * for script elements without a src attribute, hashes the exact bytes between their tags and lists
 * each hash as a script source. Changing even a space in an inline script changes its hash, so the
 * policy must be built from the same document that is served.
 */
#include "desktop/logic/content_policy.h"

#include <openssl/sha.h>

#include <cctype>

#include "util/ascii.h"
#include "util/base64.h"

namespace tabrelle::desktop {
namespace {

// True when the attribute list of a tag names `name` as an attribute.
bool has_attribute(std::string_view attributes, std::string_view name) {
  const std::string text = ascii_lower(attributes);
  // The name must stand alone: "src" is found in ' src="a.js"', but not in ' data-src="a.js"' (no
  // space before it) or ' srcset="a"' (wrong character after it).
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(text[at - 1]));
    const std::size_t end = at + name.size();
    const bool ends = end == text.size() || text[end] == '=' || text[end] == '/' ||
                      std::isspace(static_cast<unsigned char>(text[end]));
    if (starts && ends) return true;
  }
  return false;
}

// Encodes the 32 raw digest bytes, not their hex form, as the policy syntax requires.
std::string sha256_source(std::string_view content) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), digest);
  return "sha256-" +
         base64::encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof(digest)));
}

}  // namespace

std::vector<std::string> inline_script_hashes(std::string_view html) {
  // Offsets found in the folded copy are used on html as well, so folding must keep the length
  // unchanged.
  const std::string folded = ascii_lower(html);
  std::vector<std::string> hashes;
  std::size_t pos = 0;
  while ((pos = folded.find("<script", pos)) != std::string::npos) {
    const std::size_t after_name = pos + 7;
    if (after_name < folded.size() && folded[after_name] != '>' &&
        !std::isspace(static_cast<unsigned char>(folded[after_name]))) {
      pos = after_name;  // "<scripts" or similar: not a script tag
      continue;
    }
    // For "<script>a()</script>", after_name and tag_end are both 7 and close is 11, so the text
    // hashed is the 3 bytes from offset 8.
    const std::size_t tag_end = folded.find('>', after_name);
    // A tag that is never closed ends the scan; hashes found so far are still returned.
    if (tag_end == std::string::npos) break;
    const std::size_t close = folded.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    if (!has_attribute(html.substr(after_name, tag_end - after_name), "src")) {
      hashes.push_back(sha256_source(html.substr(tag_end + 1, close - tag_end - 1)));
    }
    pos = close + 8;
  }
  return hashes;
}

std::string content_security_policy(std::string_view index_html,
                                    const ContentPolicyOptions& options) {
  std::string scripts = "script-src 'self'";
  for (const auto& hash : inline_script_hashes(index_html)) scripts += " '" + hash + "'";
  // The kits inject <style> elements and style attributes at run time.
  std::string connect = "connect-src 'self' https:";
  if (options.allow_loopback_http) connect += " http://127.0.0.1:*";
  for (const auto& origin : options.connect_origins) connect += " " + origin;
  // base-uri and form-action do not fall back to default-src, so they have to be spelled out.
  return "default-src 'self'; " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; " +
         connect +
         "; worker-src 'self' blob:; frame-src 'self'; object-src 'none'; base-uri 'none'; "
         "form-action 'none'";
}

}  // namespace tabrelle::desktop
