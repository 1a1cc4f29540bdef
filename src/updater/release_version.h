#pragma once
// Semantic versions as release manifests write them ("1.4.0", "2.0.0-beta.2",
// "1.0.0+build.7"), ordered by semantic-versioning precedence: numeric core
// first, a pre-release sorts below its release, build metadata is ignored.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabrelle::updater {

struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
  std::string build;                     // kept for display, never compared

  std::strong_ordering operator<=>(const ReleaseVersion& other) const;
  bool operator==(const ReleaseVersion& other) const { return (*this <=> other) == 0; }
};

// Parses a version of semantic versioning 2.0; none for anything else.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

}  // namespace tabrelle::updater
