/*
 * Covers the way from a workbook's JSON to the text that the model receives for a turn.
 * read_workbook_context turns the JSON into a WorkbookContext or an error message, first called
 * directly and then through the command dispatcher, which wraps that message.
 * build_turn_user_text_on then joins date, context, earlier turns and prompt into one string,
 * compared here byte for byte. The date is passed in as text, so the results do not depend on the
 * clock.
 */
#include "engine/spreadsheet_agent/workbook_context.h"

#include <gtest/gtest.h>

#include "main/command_args.h"
#include "main/command_table.h"

namespace tabrelle::agent {
namespace {

// Takes the row count as Json rather than a number, so that cases can pass a float, a negative
// number or a string and keep the other fields valid.
Json sheet(Json rows = 100) {
  return {
      {"name", "Sheet1"}, {"row_count", rows}, {"column_count", 26}, {"cells_preview", "A1 = 5"}};
}

TEST(WorkbookContextReader, AcceptsObjectAndArrayForms) {
  // The unknown key "extra" must be ignored, not rejected.
  auto object = read_workbook_context(
      Json{{"path", "a.xlsx"}, {"sheets", {sheet()}}, {"focus", "F"}, {"extra", 1}});
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->path, "a.xlsx");
  ASSERT_EQ(object->sheets.size(), 1u);
  EXPECT_EQ(object->sheets[0].row_count, 100u);
  EXPECT_EQ(object->focus, "F");

  // In array form the fields go by position: path, sheets, focus. Focus may be left out at the
  // end. 4294967295 is the largest 32-bit unsigned value and must still be accepted.
  auto array = read_workbook_context(Json::array({"b.xlsx", {{"S", 4294967295u, 0, ""}}}));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->sheets[0].row_count, 4294967295u);
  EXPECT_FALSE(array->focus);

  // An explicit null means the same as a missing focus.
  auto null_focus = read_workbook_context(Json::array({"c", Json::array(), nullptr}));
  ASSERT_TRUE(null_focus);
  EXPECT_FALSE(null_focus->focus);
}

TEST(WorkbookContextReader, NamesTheFirstMismatch) {
  // `rowCount` is no alias: alone it counts as an unknown key, and `row_count` is reported
  // missing. With both spellings present the object is accepted.
  Json camel_only = {{"name", "S"}, {"rowCount", 1}, {"column_count", 1}, {"cells_preview", ""}};
  Json camel_beside = camel_only;
  camel_beside["row_count"] = 3;
  struct Case {
    Json input;
    std::string error;  // empty: accepted
  };
  // Integers outside the 32-bit range give "invalid value" (-1, 4294967296), while other kinds
  // give "invalid type", even 100.0, which is a whole number. Arrays have two length errors: too
  // short names the full element count, too long asks for fewer elements. An outer array of one
  // element fails although two are enough, since only focus is optional.
  const std::vector<Case> cases = {
      {Json{{"sheets", Json::array()}}, "missing field `path`"},
      {Json{{"path", "p"}}, "missing field `sheets`"},
      {Json{{"path", 5}, {"sheets", Json::array()}},
       "invalid type: integer `5`, expected a string"},
      {Json{{"path", "p"}, {"sheets", "x"}}, "invalid type: string \"x\", expected a sequence"},
      {Json{{"path", "p"}, {"sheets", {5}}},
       "invalid type: integer `5`, expected struct SheetContext"},
      {Json{{"path", "p"}, {"sheets", {camel_only}}}, "missing field `row_count`"},
      {Json{{"path", "p"}, {"sheets", {camel_beside}}}, ""},
      {Json{{"path", "p"}, {"sheets", {sheet(100.0)}}},
       "invalid type: floating point `100.0`, expected u32"},
      {Json{{"path", "p"}, {"sheets", {sheet(-1)}}}, "invalid value: integer `-1`, expected u32"},
      {Json{{"path", "p"}, {"sheets", {sheet(4294967296ll)}}},
       "invalid value: integer `4294967296`, expected u32"},
      {Json{{"path", "p"}, {"sheets", {sheet("7")}}}, "invalid type: string \"7\", expected u32"},
      {Json{{"path", "p"}, {"sheets", Json::array()}, {"focus", 1}},
       "invalid type: integer `1`, expected a string"},
      {Json::array({"p"}), "invalid length 1, expected struct WorkbookContext with 3 elements"},
      {Json::array(), "invalid length 0, expected struct WorkbookContext with 3 elements"},
      {Json::array({"p", Json::array(), nullptr, 1}),
       "invalid length 4, expected fewer elements in array"},
      {Json{{"path", "p"}, {"sheets", {{"S", 1, 1}}}},
       "invalid length 3, expected struct SheetContext with 4 elements"},
      {Json{{"path", "p"}, {"sheets", {{"S", 1, 1, "", 0}}}},
       "invalid length 5, expected fewer elements in array"},
      {Json("text"), "invalid type: string \"text\", expected struct WorkbookContext"},
  };
  for (const auto& c : cases) {
    auto result = read_workbook_context(c.input);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(result) << c.input.dump() << " -> " << result.error();
    } else {
      ASSERT_FALSE(result) << c.input.dump();
      EXPECT_EQ(result.error(), c.error) << c.input.dump();
    }
  }
}

TEST(WorkbookContextReader, DispatcherReportsTheReaderMessage) {
  const CommandSpec* spec = find_command("spreadsheet_agent_turn");
  ASSERT_NE(spec, nullptr);
  // The context lacks both `path` and any sheet, so the reader fails on its first field. The
  // dispatcher must put the argument and command names in front of that message and leave its
  // wording alone.
  Json payload = {{"tabId", "t"},
                  {"batchId", "b"},
                  {"prompt", "p"},
                  {"workbookContext", {{"sheets", Json::array()}}}};
  auto args = extract_args(spec->name, spec->args, CommandPayload(payload));
  ASSERT_FALSE(args);
  EXPECT_EQ(args.error(),
            "invalid args `workbookContext` for command `spreadsheet_agent_turn`: missing field "
            "`path`");
  // The positional form must pass through the dispatcher too, here with two elements and no focus.
  payload["workbookContext"] = Json::array({"p", Json::array()});
  EXPECT_TRUE(extract_args(spec->name, spec->args, CommandPayload(payload)));
}

TEST(TurnUserText, MatchesTheDocumentedLayout) {
  WorkbookContext context{"untitled-1a2b3c4d", {{"Sheet1", 100, 26, "A1 = 5\nA2 = 7"}}, {}};
  EXPECT_EQ(build_turn_user_text_on("Monday, December 14, 2026", "Add A1 and A2 in A3", context,
                                    std::nullopt),
            "Today is Monday, December 14, 2026.\n\nWorkbook: untitled-1a2b3c4d\n\n"
            "## Sheet: Sheet1\nDimensions: 100 rows \u00d7 26 columns (0-indexed)\nCurrent "
            "cells:\nA1 = 5\nA2 = 7\n\n# User request\nAdd A1 and A2 in A3");
}

TEST(TurnUserText, OptionalBlocks) {
  const std::string head = "Today is D.\n\nWorkbook: w\n\n";
  struct Case {
    const char* label;
    std::vector<SheetContext> sheets;
    std::optional<std::string> focus;
    std::optional<std::string> prior;
    std::string prompt;
    std::string expected;
  };
  // Prior turns and focus are trimmed and left out when nothing remains; the ideographic space
  // U+3000 counts as blank. Prior turns get a heading and a blank line after them, focus gets just
  // a line feed. An empty preview still keeps its own line feeds, hence three in a row after
  // "Current cells:". The prompt is the one part that is not trimmed.
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {}, "p", head + "# User request\np"},
      {"blank prior and focus",
       {},
       " \n\t",
       std::string("\u3000 \n"),
       "p",
       head + "# User request\np"},
      {"empty prior", {}, {}, std::string(""), "p", head + "# User request\np"},
      {"prior trimmed",
       {},
       {},
       std::string("\n User: hi \n"),
       "p",
       head + "# Prior turns in this session\nUser: hi\n\n# User request\np"},
      {"focus trimmed",
       {},
       std::string("  # User focus\nA1 = 1 \n"),
       {},
       "p",
       head + "# User focus\nA1 = 1\n# User request\np"},
      {"both, prior first",
       {},
       std::string("F"),
       std::string("P"),
       "p",
       head + "# Prior turns in this session\nP\n\nF\n# User request\np"},
      {"empty preview",
       {{"S", 0, 0, ""}},
       {},
       {},
       "p",
       head + "## Sheet: S\nDimensions: 0 rows \u00d7 0 columns (0-indexed)\nCurrent cells:\n\n\n"
              "# User request\np"},
      {"prompt kept as sent", {}, {}, {}, "  p \n", head + "# User request\n  p \n"},
  };
  for (const auto& c : cases) {
    WorkbookContext context{"w", c.sheets, c.focus};
    EXPECT_EQ(build_turn_user_text_on("D", c.prompt, context, c.prior), c.expected) << c.label;
  }
}

TEST(TurnUserText, LongDate) {
  // std::tm counts years from 1900, months from 0 and weekdays from Sunday = 0, so 11 is December
  // and 5 is Friday. The weekday is set by hand because nothing here calls mktime to derive it.
  // The day is printed without a leading zero.
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 4;
  tm.tm_wday = 5;
  EXPECT_EQ(format_long_date(tm), "Friday, December 4, 2026");
}

}  // namespace
}  // namespace tabrelle::agent
