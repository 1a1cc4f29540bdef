/*
 * Checks the JSON input of a tool call against the size limits and words the refusals. The walk
 * visits every value at any depth, measuring strings one by one and adding up text and list items
 * over the whole call. The first broken limit ends it with a compact {"error": ...} text, and an
 * input within all limits gives nothing. Input that never parsed gets its refusal in the same
 * shape.
 */
#include "engine/spreadsheet_agent/tool_input_limits.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "util/utf8.h"

namespace tabrelle::agent {
namespace {

std::string refusal(const std::string& reason) {
  return dump_compact(Json{{"error", reason}});
}

}  // namespace

std::optional<std::string> tool_input_problem(const std::string& tool, const Json& input) {
  struct Item {
    const Json* value;
    bool formula_field;
  };
  // An explicit stack instead of recursion, so deep nesting cannot exhaust the call stack. The
  // pointers refer into `input`, which must stay unchanged during the walk.
  std::vector<Item> stack{{&input, false}};
  std::size_t text = 0;
  std::size_t items = 0;
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const Json& v = *item.value;
    if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      const std::size_t length = utf8::utf16_length(s);
      // A string directly under a "formula" key is held to the formula limit even without a
      // leading '='. So 9,000 units starting with '=' are refused, while 9,000 units of plain text
      // pass.
      if ((item.formula_field || s.starts_with('=')) && length > kMaxFormulaLength)
        return refusal(fmt::format("{}: a formula of {} characters; at most {} per formula", tool,
                                   length, kMaxFormulaLength));
      if (length > kMaxValueLength)
        return refusal(
            fmt::format("{}: a text of {} characters; at most {} per text, as much as a cell "
                        "holds (split long text over several cells)",
                        tool, length, kMaxValueLength));
      text += length;
      if (text > kMaxCallText)
        return refusal(fmt::format(
            "{}: more than {} characters of text in one call; split the call into smaller ones",
            tool, kMaxCallText));
    } else if (v.is_array()) {
      items += v.size();
      if (items > kMaxListItems)
        return refusal(
            fmt::format("{}: more than {} list items in one call; split the call into smaller ones",
                        tool, kMaxListItems));
      for (const auto& element : v) stack.push_back({&element, false});
    } else if (v.is_object()) {
      for (const auto& [key, element] : v.items()) stack.push_back({&element, key == "formula"});
    }
  }
  return std::nullopt;
}

std::string unreadable_tool_input(const std::string& tool, const std::string& why) {
  return refusal(fmt::format(
      "{}: the tool input is not valid JSON ({}); write numbers as plain finite decimals "
      "(NaN, Infinity and 1e999 are not numbers) and call the tool again",
      tool, why));
}

}  // namespace tabrelle::agent
