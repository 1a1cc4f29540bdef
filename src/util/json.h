#pragma once
// JSON conventions: `Json` objects print their keys in ascending order (JSON
// values built by the native side); `OrderedJson` keeps insertion order (records
// with a declared field order). Always serialise through dump_compact: invalid
// UTF-8 becomes U+FFFD instead of throwing.
#include <nlohmann/json.hpp>

#include <string>

namespace tabrelle {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

inline std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
inline std::string dump_compact(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace tabrelle
