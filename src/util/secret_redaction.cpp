#include "util/secret_redaction.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "util/utf8.h"

namespace tabrelle::redaction {
namespace {

constexpr std::size_t kMinSecretLength = 8;
// Bounds the remembered set: a long-running process that rotates tokens
// keeps the newest ones.
constexpr std::size_t kMaxRemembered = 64;

constexpr std::array<std::string_view, 5> kSecretNames = {"access_token", "refresh_token",
                                                          "id_token", "api_key", "authorization"};

struct Remembered {
  std::mutex mutex;
  std::vector<std::string> values;  // oldest first
  // The same values, longest first, so that a secret containing another is
  // replaced whole.
  std::vector<std::string> longest_first;
};

Remembered& remembered() {
  static Remembered* r = new Remembered;  // used by threads that log during exit
  return *r;
}

bool iequal_at(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return true;
}

void skip_space(const std::string& text, std::size_t& i) {
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
}

// "name": "value" -> "name": "[redacted]" (the value to its closing quote, or
// to the end of a cut-off text).
void redact_json_members(std::string& text, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\"";
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(key, from);
    if (at == std::string::npos) return;
    std::size_t i = at + key.size();
    skip_space(text, i);
    if (i >= text.size() || text[i] != ':') {
      from = at + key.size();
      continue;
    }
    ++i;
    skip_space(text, i);
    if (i >= text.size() || text[i] != '"') {
      from = i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    end = std::min(end, text.size());
    text.replace(i + 1, end - (i + 1), kRedacted);
    from = i + 1 + kRedacted.size();
  }
}

// name=value in a form body or query, the value up to "&", white space or a quote.
void redact_form_fields(std::string& text, std::string_view name) {
  const std::string key = std::string(name) + "=";
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(key, from);
    if (at == std::string::npos) return;
    std::size_t start = at + key.size();
    bool field_start = at == 0 || text[at - 1] == '&' || text[at - 1] == '?' ||
                       std::isspace(static_cast<unsigned char>(text[at - 1]));
    std::size_t end = start;
    while (end < text.size() && text[end] != '&' && text[end] != '"' && text[end] != '\'' &&
           !std::isspace(static_cast<unsigned char>(text[end])))
      ++end;
    if (!field_start || end == start) {
      from = start;
      continue;
    }
    text.replace(start, end - start, kRedacted);
    from = start + kRedacted.size();
  }
}

void redact_bearer(std::string& text) {
  constexpr std::string_view kBearer = "bearer ";
  for (std::size_t at = 0; at + kBearer.size() <= text.size(); ++at) {
    if (!iequal_at(text, at, kBearer)) continue;
    std::size_t start = at + kBearer.size();
    std::size_t end = start;
    while (end < text.size() && text[end] != '"' && text[end] != '\'' && text[end] != ',' &&
           !std::isspace(static_cast<unsigned char>(text[end])))
      ++end;
    if (end == start || text.compare(start, end - start, kRedacted) == 0) continue;
    text.replace(start, end - start, kRedacted);
    at = start + kRedacted.size() - 1;
  }
}

void replace_all(std::string& text, std::string_view value) {
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(value, from);
    if (at == std::string::npos) return;
    text.replace(at, value.size(), kRedacted);
    from = at + kRedacted.size();
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at `at`, or -1.
long unicode_escape(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

// The character a two-character JSON escape stands for ("\/" is "/"), or 0.
char short_escape(char c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

// The end of one escape at `p` that stands for the bytes of `secret` from
// `i` on, and how many of those bytes it stands for; nothing when it does not.
std::optional<std::pair<std::size_t, std::size_t>> escape_at(std::string_view text, std::size_t p,
                                                             std::string_view secret,
                                                             std::size_t i) {
  if (p + 1 >= text.size() || text[p] != '\\') return std::nullopt;
  if (const char c = short_escape(text[p + 1]); c != 0) {
    if (c != secret[i]) return std::nullopt;
    return std::pair{p + 2, std::size_t{1}};
  }
  const long unit = unicode_escape(text, p);
  if (unit < 0) return std::nullopt;
  std::size_t end = p + 6;
  unsigned long cp = static_cast<unsigned long>(unit);
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    const long low = unicode_escape(text, end);
    if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
    cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<unsigned long>(low - 0xDC00);
    end += 6;
  }
  std::string bytes;
  utf8::append(bytes, static_cast<char32_t>(cp));
  if (secret.substr(i, bytes.size()) != bytes) return std::nullopt;
  return std::pair{end, bytes.size()};
}

// Every occurrence of `value` written with JSON escapes in it ("\u002d" or
// "\u002D" for "-", "\/" for "/"), found in one pass over the text. A
// backslash of the secret may be a literal one or begin an escape, so several
// readings run side by side: each text position holds, for every count of the
// secret's bytes matched so far, the leftmost start that reaches it (two
// readings that meet there have the same future). The work is the text's
// length times the secret's, whatever the text holds.
std::string replace_escaped(std::string_view text, std::string_view value) {
  constexpr std::size_t kNone = std::string_view::npos;
  // An escape spans at most 12 bytes ("\uD83D\uDE00"): a ring of 13
  // positions holds every state ahead of the one being read.
  constexpr std::size_t kRing = 13;
  const std::size_t m = value.size();
  std::vector<std::vector<std::size_t>> ring(kRing, std::vector<std::size_t>(m, kNone));
  std::string out;
  std::size_t copied = 0;                                    // text before this is in `out`
  std::optional<std::pair<std::size_t, std::size_t>> found;  // [start, end) of the leftmost match

  const auto reach = [&](std::size_t q, std::size_t j, std::size_t start) {
    if (j == m) {
      if (!found || start < found->first || (start == found->first && q > found->second))
        found = std::pair{start, q};
      return;
    }
    std::size_t& slot = ring[q % kRing][j];
    slot = std::min(slot, start);
  };
  const auto earliest_live_start = [&] {
    std::size_t lowest = kNone;
    for (const auto& states : ring)
      for (std::size_t s : states) lowest = std::min(lowest, s);
    return lowest;
  };
  const auto settle = [&] {
    // No reading that started at or before the match can still end longer or
    // further left: replace it, and drop every reading that overlaps it.
    out.append(text.substr(copied, found->first - copied));
    out.append(kRedacted);
    copied = found->second;
    for (auto& states : ring)
      for (std::size_t& s : states)
        if (s != kNone && s < copied) s = kNone;
    found.reset();
  };

  for (std::size_t p = 0; p <= text.size(); ++p) {
    auto& here = ring[p % kRing];
    if (p >= copied && p < text.size() && (text[p] == value.front() || text[p] == '\\'))
      here[0] = std::min(here[0], p);
    for (std::size_t i = 0; i < m; ++i) {
      const std::size_t start = here[i];
      if (start == kNone) continue;
      here[i] = kNone;
      if (p >= text.size()) continue;
      if (text[p] == value[i]) reach(p + 1, i + 1, start);
      if (auto escape = escape_at(text, p, value, i))
        reach(escape->first, i + escape->second, start);
    }
    if (found && earliest_live_start() > found->first) settle();
  }
  if (found) settle();
  out.append(text.substr(std::min(copied, text.size())));
  return out;
}

}  // namespace

void remember_secret(std::string_view value) {
  if (value.size() < kMinSecretLength) return;
  auto& r = remembered();
  std::lock_guard lock(r.mutex);
  auto known = std::find(r.values.begin(), r.values.end(), value);
  if (known != r.values.end()) r.values.erase(known);
  r.values.emplace_back(value);
  if (r.values.size() > kMaxRemembered) r.values.erase(r.values.begin());
  r.longest_first = r.values;
  std::stable_sort(r.longest_first.begin(), r.longest_first.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string redact_secrets(std::string_view text) {
  std::string out(text);
  {
    auto& r = remembered();
    std::lock_guard lock(r.mutex);
    // A JSON body may write any character of a secret as an escape.
    const bool escapes = out.find('\\') != std::string::npos;
    for (const std::string& value : r.longest_first) {
      replace_all(out, value);
      if (escapes) out = replace_escaped(out, value);
    }
  }
  // Every log line passes through here: look for the names once before
  // scanning for each of them.
  if (out.find("token") != std::string::npos || out.find("api_key") != std::string::npos ||
      out.find("authorization") != std::string::npos) {
    for (std::string_view name : kSecretNames) {
      redact_json_members(out, name);
      redact_form_fields(out, name);
    }
  }
  if (out.find("earer ") != std::string::npos || out.find("EARER ") != std::string::npos)
    redact_bearer(out);
  return out;
}

#ifdef TABRELLE_TEST_SEAMS
void forget_secrets_for_tests() {
  auto& r = remembered();
  std::lock_guard lock(r.mutex);
  r.values.clear();
  r.longest_first.clear();
}
#endif

}  // namespace tabrelle::redaction
