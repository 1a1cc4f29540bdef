#include "util/secret_redaction.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <set>
#include <vector>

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
    for (const std::string& value : r.longest_first) replace_all(out, value);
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
