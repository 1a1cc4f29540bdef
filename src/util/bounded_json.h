#pragma once
// Parses JSON that comes from outside the process (model output, page messages)
// with a limit on how deeply arrays and objects may nest. A deep value is refused
// while it is being read: copying or walking an unbounded tree recurses once per
// level and would overflow the stack.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace tabrelle {

// `max_depth` counts nested containers: `1` and `{}` have depth 0 and 1, `[[1]]` has 2.
std::expected<nlohmann::json, std::string> parse_bounded_json(std::string_view text,
                                                              std::size_t max_depth);

// The same, for callers that treat a too deep value differently from text that
// is not JSON: `message` is the JSON library's own text for a syntax error.
struct BoundedJsonError {
  bool too_deep = false;
  std::string message;
};
std::expected<nlohmann::json, BoundedJsonError> parse_json_within_depth(std::string_view text,
                                                                        std::size_t max_depth);

}  // namespace tabrelle
