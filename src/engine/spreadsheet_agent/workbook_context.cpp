/*
 * Reads the page's JSON description of a workbook into typed structs and writes the text that
 * opens a batch's conversation. Each reader returns either a value or an error text, and the first
 * error travels up unchanged, so no half-read context reaches the caller. Workbook and sheets can
 * each come as an object with named members or as an array with fixed positions. The text builder
 * then joins date, path, sheets, earlier turns, focus and request in that order.
 */
#include "engine/spreadsheet_agent/workbook_context.h"

#include <fmt/format.h>

#include <array>

#include "engine/web_fetcher/unicode_text.h"
#include "main/command_args.h"

namespace tabrelle::agent {
namespace {

using Error = std::unexpected<std::string>;

Error missing(std::string_view field) {
  return Error(fmt::format("missing field `{}`", field));
}

std::expected<std::string, std::string> read_text(const Json& v) {
  if (!v.is_string()) return Error(describe_mismatch(v, "a string"));
  return v.get<std::string>();
}

// JSON null and a text are both accepted; null becomes an empty optional.
std::expected<std::optional<std::string>, std::string> read_optional_text(const Json& v) {
  if (v.is_null()) return std::optional<std::string>{};
  auto text = read_text(v);
  if (!text) return Error(text.error());
  return std::optional<std::string>(std::move(*text));
}

// Accepts whole numbers from 0 to 4294967295 and refuses 4294967296. A number stored as floating
// point, such as 3.0, is a mismatch even though its value is whole.
std::expected<std::uint32_t, std::string> read_count(const Json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > 0xFFFFFFFFull)
      return Error(fmt::format("invalid value: integer `{}`, expected u32", n));
    return static_cast<std::uint32_t>(n);
  }
  // Reached by signed integers, such as a parsed -1. The range is checked before the cast, which
  // would otherwise turn -1 into 4294967295.
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0 || n > 0xFFFFFFFFll)
      return Error(fmt::format("invalid value: integer `{}`, expected u32", n));
    return static_cast<std::uint32_t>(n);
  }
  return Error(describe_mismatch(v, "u32"));
}

Error invalid_length(std::size_t n, std::string_view expected) {
  return Error(fmt::format("invalid length {}, expected {}", n, expected));
}

// Unknown keys are ignored. The flags record which members were present, since a count of 0 or an
// empty text is a legal value and cannot stand for a missing one.
std::expected<SheetContext, std::string> read_sheet_object(const Json& object) {
  SheetContext sheet;
  bool has_name = false, has_rows = false, has_cols = false, has_preview = false;
  // Members come in ascending key order, so the first failing one decides.
  for (const auto& [key, value] : object.items()) {
    if (key == "cells_preview") {
      auto t = read_text(value);
      if (!t) return Error(t.error());
      sheet.cells_preview = std::move(*t);
      has_preview = true;
    } else if (key == "column_count") {
      auto n = read_count(value);
      if (!n) return Error(n.error());
      sheet.column_count = *n;
      has_cols = true;
    } else if (key == "name") {
      auto t = read_text(value);
      if (!t) return Error(t.error());
      sheet.name = std::move(*t);
      has_name = true;
    } else if (key == "row_count") {
      auto n = read_count(value);
      if (!n) return Error(n.error());
      sheet.row_count = *n;
      has_rows = true;
    }
  }
  // Missing members are reported only after all present ones were read, and in this fixed order.
  // For {"row_count": "x"} the type error wins over the missing name.
  if (!has_name) return missing("name");
  if (!has_rows) return missing("row_count");
  if (!has_cols) return missing("column_count");
  if (!has_preview) return missing("cells_preview");
  return sheet;
}

// Positions are name, row count, column count, preview, matching the member order of SheetContext
// that the final braces rely on.
std::expected<SheetContext, std::string> read_sheet_array(const Json& array) {
  if (array.size() < 4) return invalid_length(array.size(), "struct SheetContext with 4 elements");
  SheetContext sheet;
  auto name = read_text(array[0]);
  if (!name) return Error(name.error());
  auto rows = read_count(array[1]);
  if (!rows) return Error(rows.error());
  auto cols = read_count(array[2]);
  if (!cols) return Error(cols.error());
  auto preview = read_text(array[3]);
  if (!preview) return Error(preview.error());
  // Checked last, so a wrong type in the first four elements is reported before a surplus element.
  if (array.size() > 4) return invalid_length(array.size(), "fewer elements in array");
  return SheetContext{std::move(*name), *rows, *cols, std::move(*preview)};
}

std::expected<std::vector<SheetContext>, std::string> read_sheets(const Json& value) {
  if (!value.is_array()) return Error(describe_mismatch(value, "a sequence"));
  std::vector<SheetContext> sheets;
  sheets.reserve(value.size());
  for (const auto& element : value) {
    // The two forms may be mixed within one list. One bad sheet fails the whole list.
    std::expected<SheetContext, std::string> sheet =
        element.is_object()  ? read_sheet_object(element)
        : element.is_array() ? read_sheet_array(element)
                             : Error(describe_mismatch(element, "struct SheetContext"));
    if (!sheet) return Error(sheet.error());
    sheets.push_back(std::move(*sheet));
  }
  return sheets;
}

std::expected<WorkbookContext, std::string> read_context_object(const Json& object) {
  WorkbookContext context;
  bool has_path = false, has_sheets = false;
  // `focus` has no flag because it may be absent; `path` and `sheets` must both appear, though
  // `sheets` may be an empty list.
  for (const auto& [key, value] : object.items()) {
    if (key == "focus") {
      auto f = read_optional_text(value);
      if (!f) return Error(f.error());
      context.focus = std::move(*f);
    } else if (key == "path") {
      auto t = read_text(value);
      if (!t) return Error(t.error());
      context.path = std::move(*t);
      has_path = true;
    } else if (key == "sheets") {
      auto s = read_sheets(value);
      if (!s) return Error(s.error());
      context.sheets = std::move(*s);
      has_sheets = true;
    }
  }
  if (!has_path) return missing("path");
  if (!has_sheets) return missing("sheets");
  return context;
}

// Positions are path, sheets, focus. Two elements are enough, because the focus may be left off
// just as in the object form.
std::expected<WorkbookContext, std::string> read_context_array(const Json& array) {
  constexpr std::string_view kExpected = "struct WorkbookContext with 3 elements";
  if (array.size() < 2) return invalid_length(array.size(), kExpected);
  WorkbookContext context;
  auto path = read_text(array[0]);
  if (!path) return Error(path.error());
  context.path = std::move(*path);
  auto sheets = read_sheets(array[1]);
  if (!sheets) return Error(sheets.error());
  context.sheets = std::move(*sheets);
  if (array.size() >= 3) {
    auto focus = read_optional_text(array[2]);
    if (!focus) return Error(focus.error());
    context.focus = std::move(*focus);
  }
  if (array.size() > 3) return invalid_length(array.size(), "fewer elements in array");
  return context;
}

}  // namespace

std::expected<WorkbookContext, std::string> read_workbook_context(const Json& value) {
  if (value.is_object()) return read_context_object(value);
  if (value.is_array()) return read_context_array(value);
  return Error(describe_mismatch(value, "struct WorkbookContext"));
}

// The weekday comes from tm_wday and is not worked out from the date, so the caller must fill it
// in. tm_wday 1, tm_mon 11, tm_mday 14 and tm_year 126 give "Monday, December 14, 2026".
std::string format_long_date(const std::tm& local) {
  static constexpr std::array<std::string_view, 7> kDays = {
      "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static constexpr std::array<std::string_view, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  return fmt::format("{}, {} {}, {:04}", kDays.at(local.tm_wday % 7), kMonths.at(local.tm_mon % 12),
                     local.tm_mday, local.tm_year + 1900);
}

std::string build_turn_user_text(const std::string& prompt, const WorkbookContext& context,
                                 const std::optional<std::string>& prior_batches) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r writes into the local struct, where localtime would share one static buffer
  // between threads.
  localtime_r(&now, &local);
  return build_turn_user_text_on(format_long_date(local), prompt, context, prior_batches);
}

std::string build_turn_user_text_on(const std::string& date, const std::string& prompt,
                                    const WorkbookContext& context,
                                    const std::optional<std::string>& prior_batches) {
  std::string sheets;
  // Each sheet block ends with a blank line, so whatever section follows starts cleanly; with no
  // sheets the part is simply empty.
  for (const auto& sheet : context.sheets) {
    sheets += fmt::format(
        "## Sheet: {}\nDimensions: {} rows \u00d7 {} columns (0-indexed)\nCurrent cells:\n{}\n\n",
        sheet.name, sheet.row_count, sheet.column_count, sheet.cells_preview);
  }
  std::string prior;
  // Absent and blank texts are treated alike: no heading is written for earlier turns that hold
  // only white space.
  if (prior_batches) {
    auto trimmed = text::trim_white_space(*prior_batches);
    if (!trimmed.empty()) prior = fmt::format("# Prior turns in this session\n{}\n\n", trimmed);
  }
  std::string focus;
  if (context.focus) {
    auto trimmed = text::trim_white_space(*context.focus);
    if (!trimmed.empty()) focus = fmt::format("{}\n", trimmed);
  }
  // The request comes last and is inserted untrimmed. A focus line ends with a single newline, so
  // it stands directly above the request heading.
  return fmt::format("Today is {}.\n\nWorkbook: {}\n\n{}{}{}# User request\n{}", date, context.path,
                     sheets, prior, focus, prompt);
}

}  // namespace tabrelle::agent
