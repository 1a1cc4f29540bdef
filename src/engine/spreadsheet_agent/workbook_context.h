#pragma once
// The page's description of the open workbook, read from the `workbookContext`
// argument, and the user text that opens a batch's conversation.
#include <cstdint>
#include <ctime>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace tabrelle::agent {

struct SheetContext {
  std::string name;
  std::uint32_t row_count = 0;
  std::uint32_t column_count = 0;
  std::string cells_preview;
};

struct WorkbookContext {
  std::string path;
  std::vector<SheetContext> sheets;
  std::optional<std::string> focus;
};

// Reads the object or array form; the error names the first mismatch in the
// words of a typed JSON reader ("missing field `path`").
std::expected<WorkbookContext, std::string> read_workbook_context(const Json& value);

// "Monday, December 14, 2026" for the given local calendar date.
std::string format_long_date(const std::tm& local);

// The batch's first user text, dated today in the local time zone.
std::string build_turn_user_text(const std::string& prompt, const WorkbookContext& context,
                                 const std::optional<std::string>& prior_batches);

// Same, with the date line given (tests).
std::string build_turn_user_text_on(const std::string& date, const std::string& prompt,
                                    const WorkbookContext& context,
                                    const std::optional<std::string>& prior_batches);

}  // namespace tabrelle::agent
