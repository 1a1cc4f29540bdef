#include "util/bounded_json.h"

#include <fmt/format.h>

namespace tabrelle {
namespace {

// Thrown from the parser callback to stop reading at the first container that
// opens too deep, before anything below it is built.
struct TooDeep {};

}  // namespace

std::expected<nlohmann::json, BoundedJsonError> parse_json_within_depth(std::string_view text,
                                                                        std::size_t max_depth) {
  // The callback reports the number of containers already open around a new one.
  const auto refuse_deep = [max_depth](int depth, nlohmann::json::parse_event_t event,
                                       nlohmann::json&) {
    const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                       event == nlohmann::json::parse_event_t::array_start;
    if (opens && static_cast<std::size_t>(depth) + 1 > max_depth) throw TooDeep{};
    return true;
  };
  try {
    return nlohmann::json::parse(text, refuse_deep);
  } catch (const TooDeep&) {
    return std::unexpected(
        BoundedJsonError{true, fmt::format("JSON nests deeper than {} levels", max_depth)});
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(BoundedJsonError{false, error.what()});
  }
}

std::expected<nlohmann::json, std::string> parse_bounded_json(std::string_view text,
                                                              std::size_t max_depth) {
  auto parsed = parse_json_within_depth(text, max_depth);
  if (parsed) return std::move(*parsed);
  if (parsed.error().too_deep) return std::unexpected(std::move(parsed.error().message));
  return std::unexpected(fmt::format("not valid JSON: {}", parsed.error().message));
}

}  // namespace tabrelle
