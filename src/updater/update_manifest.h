#pragma once
// The update manifest the endpoint serves:
//   {"version": "1.2.0", "notes": "...", "pub_date": "2025-10-20T14:03:27Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// `notes` and `pub_date` may be absent; `signature` is standard base64 of the
// package's minisign signature file.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "updater/release_version.h"

namespace tabrelle::updater {

struct PlatformPackage {
  std::string url;
  std::optional<std::string> signature;
};

struct UpdateManifest {
  std::string version_text;
  ReleaseVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // as written (RFC 3339)
  std::map<std::string, PlatformPackage, std::less<>> platforms;
};

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view json_text);

// The platforms key of the machine this program was built for ("linux-x86_64").
std::string_view current_platform_key();

}  // namespace tabrelle::updater
