/*
 * Holds the chosen model per provider and the reasoning effort for the whole process, and offers
 * white-space helpers for UTF-8 text. Each of the two settings has its own mutex, and the getters
 * return copies, so no caller keeps a reference into guarded data. An empty value means unset, and
 * the getters then answer with a default. The text helpers walk the text through decode_at and
 * keep no state; trimming and splitting return views that live only as long as the caller's text.
 */
#include "engine/provider_config/provider_config.h"

#include <map>
#include <mutex>

namespace tabrelle::provider_config {

namespace {

struct ModelMap {
  std::mutex mutex;
  // The transparent comparison lets find take a string_view without building a string first.
  std::map<std::string, std::string, std::less<>> models;
};

ModelMap& provider_models() {
  static ModelMap map;
  return map;
}

struct Effort {
  std::mutex mutex;
  std::string value;
};

Effort& codex_reasoning_effort() {
  static Effort effort;
  return effort;
}

// A provider not named here gets the Claude model, so "claude" needs no line of its own.
std::string_view default_model(std::string_view provider) {
  if (provider == "grok") return "grok-3";
  if (provider == "openai") return "gpt-5";
  if (provider == "gemini") return "gemini-2.5-flash";
  if (provider == "openai-codex") return "gpt-5.5";
  return "claude-sonnet-4-6";
}

// Decodes one UTF-8 character at `s[i]`; invalid bytes decode as themselves
// (they are never white space) with a length of 1.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t* len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The bounds test comes before the read, so a character cut off at the end of the text is
  // treated as invalid and not read past the end.
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (b0 < 0x80) {
    *len = 1;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0 && cont(1)) {
    *len = 2;
    // For the bytes C2 A0 this gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
    return ((b0 & 0x1F) << 6) | (s[i + 1] & 0x3F);
  }
  if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    *len = 3;
    return ((b0 & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
  }
  if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    *len = 4;
    return ((b0 & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
           (s[i + 3] & 0x3F);
  }
  *len = 1;
  // This value lies outside Unicode and matches none of the white-space ranges. A lone byte A0 is
  // therefore not mistaken for the no-break space.
  return 0xFFFFFFFF;
}

}  // namespace

std::string model_for_provider(std::string_view provider) {
  auto& map = provider_models();
  {
    std::lock_guard lock(map.mutex);
    auto it = map.models.find(provider);
    if (it != map.models.end() && !it->second.empty()) return it->second;
  }
  return std::string(default_model(provider));
}

void set_model_for_provider(std::string_view provider, std::string_view model) {
  auto& map = provider_models();
  std::lock_guard lock(map.mutex);
  // Clearing removes the entry, which brings back the default for that provider.
  if (model.empty()) {
    auto it = map.models.find(provider);
    if (it != map.models.end()) map.models.erase(it);
  } else {
    map.models[std::string(provider)] = std::string(model);
  }
}

std::string reasoning_effort() {
  auto& effort = codex_reasoning_effort();
  std::lock_guard lock(effort.mutex);
  // The returned copy is made before the lock is released.
  return effort.value.empty() ? std::string("medium") : effort.value;
}

void set_reasoning_effort(std::string_view value) {
  auto& effort = codex_reasoning_effort();
  std::lock_guard lock(effort.mutex);
  effort.value = std::string(value);
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 1;
    if (!is_unicode_whitespace(decode_at(text, begin, &len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 1;
    char32_t c = decode_at(text, start, &len);
    // The decoded character must end exactly at `end`; otherwise stray continuation bytes follow
    // it and trimming stops. For "a" C2 A0, `start` steps back to 1 and 1 + 2 equals 3, so the
    // space is cut. With one more byte 80 the end is 4, the sum is still 3, and the text stays
    // whole.
    if (start + len != end || !is_unicode_whitespace(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  // npos marks that no piece is open, so runs of white space give no empty pieces. In " a  b" a
  // piece opens at 1 and closes at 2, and the next one opens at 4.
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const bool space = is_unicode_whitespace(decode_at(text, i, &len));
    if (space && start != std::string_view::npos) {
      pieces.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  // The last piece has no white space after it to close it.
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

std::string remove_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    char32_t c = decode_at(text, i, &len);
    // Whole characters are copied by their byte length, so multi-byte characters and invalid bytes
    // come through unchanged.
    if (!is_unicode_whitespace(c)) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace tabrelle::provider_config
