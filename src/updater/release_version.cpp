/*
 * Parses version texts in the semantic versioning form and orders them. Parsing cuts the build
 * part off the end, then the pre-release part, and requires exactly three numbers in what remains.
 * Comparison goes through those numbers and then the pre-release identifiers, leaving the build
 * text out. It depends on parsing having refused numeric identifiers with leading zeros.
 */
#include "updater/release_version.h"

#include <algorithm>

namespace tabrelle::updater {
namespace {

bool all_digits(std::string_view s) {
  // all_of is true for an empty range, so the empty text is ruled out separately.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits without a leading zero, fitting 64 bits.
std::optional<std::uint64_t> numeric(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap: 18446744073709551615 is accepted and
    // 18446744073709551616 is not.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Empty parts are kept, so "1..2" gives three and an empty text gives one. That lets the callers
// reject stray dots, as their checks refuse empty parts.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Pre-release identifiers: numeric ones compare as numbers and sort below
// alphanumeric ones, which compare as ASCII text; a shorter list that is a
// prefix of a longer one sorts first.
std::strong_ordering compare_pre_release(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  // The sizes are swapped on purpose: with a empty and b holding one identifier, 1 <=> 0 makes a
  // the greater. Two empty lists are equal.
  if (a.empty() || b.empty()) return b.size() <=> a.size();  // a release outranks its pre-release
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const bool a_num = all_digits(a[i]);
    const bool b_num = all_digits(b[i]);
    if (a_num && b_num) {
      // Without leading zeros the longer number is the larger, so "9" sorts before "10", and equal
      // lengths compare as text. Nothing is converted, so identifiers of any length work.
      if (a[i].size() != b[i].size()) return a[i].size() <=> b[i].size();
      if (auto c = a[i].compare(b[i]); c != 0) return c <=> 0;
    } else if (a_num != b_num) {
      return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]); c != 0) {
      return c <=> 0;
    }
  }
  // All shared identifiers are equal here, so "alpha" sorts before "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

// Versions that differ just in their build text compare as equal.
std::strong_ordering ReleaseVersion::operator<=>(const ReleaseVersion& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  return compare_pre_release(pre_release, other.pre_release);
}

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  ReleaseVersion version;
  // The build part goes first because it may contain dashes: in "1.2.3+a-b" the dash must not
  // start a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    for (auto part : split_dots(build))
      if (!identifier_chars(part)) return std::nullopt;
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // The first dash ends the numbers; later ones belong to identifiers, so "1.0.0-rc-1" has the
  // single identifier "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split_dots(text.substr(dash + 1))) {
      if (!identifier_chars(part)) return std::nullopt;
      // Refuses "rc.01" but allows "rc.0" and "rc.01a". Unlike the three main numbers, these have
      // no 64-bit limit.
      if (all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  auto major = numeric(core[0]);
  auto minor = numeric(core[1]);
  auto patch = numeric(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace tabrelle::updater
