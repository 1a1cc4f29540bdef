#pragma once
// Lenient member lookups for reading service payloads: a missing member, or a
// lookup on something that is not an object, finds nothing.
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace tabrelle::llm {

inline const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// The member's text, or the empty text when it is missing or not a text.
inline std::string text_member(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

// The member's text when it is one.
inline std::optional<std::string> string_member(const Json* value, std::string_view key) {
  if (!value) return std::nullopt;
  const Json* m = member(*value, key);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}

}  // namespace tabrelle::llm
