#pragma once
// The size of a model's tool input, bounded before anything reaches the page:
// one text value of megabytes froze the grid for a minute and more. The page
// refuses beyond the same limits with the same words (toolInputLimits.ts).
#include <cstddef>
#include <optional>
#include <string>

#include "util/json.h"

namespace tabrelle::agent {

// UTF-16 code units, as the page and spreadsheet programs count text.
inline constexpr std::size_t kMaxValueLength = 32'767;   // what one cell holds
inline constexpr std::size_t kMaxFormulaLength = 8'192;  // the longest formula a workbook keeps
inline constexpr std::size_t kMaxCallText = 2'000'000;   // all texts of one call together
inline constexpr std::size_t kMaxListItems = 100'000;    // items of all lists of one call

// The refusal ({"error": reason}) for an input beyond a limit, or nothing.
std::optional<std::string> tool_input_problem(const std::string& tool, const Json& input);

// The refusal for an input the stream delivered as text that is not JSON.
std::string unreadable_tool_input(const std::string& tool, const std::string& why);

}  // namespace tabrelle::agent
