#include "engine/spreadsheet_agent/structural_checks.h"

#include <gtest/gtest.h>

namespace tabrelle::agent {
namespace {

std::string listed(int n, const char* item = nullptr) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) out += ',';
    out += item ? item : std::to_string(i);
  }
  return out;
}

// 1,3,5,...: `n` rows, none next to another.
std::string every_other(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(1 + 2 * i);
  return out;
}

std::string error(const std::string& reason) {
  return dump_compact(Json{{"error", reason}});
}

TEST(StructuralChecks, HostileCallsAreRefusedAsThePageRefusesThem) {
  std::string fifteen_emoji;
  for (int i = 0; i < 15; ++i) fifteen_emoji += "\xF0\x9F\x98\x80";
  struct Case {
    const char* tool;
    Json input;
    std::string refusal;  // empty: the call goes ahead
  };
  const Case cases[] = {
      {"insert_rows",
       {{"sheet", "Sheet1"}, {"before", 1}, {"count", 1e9}},
       "insert_rows: 1000000000 rows in one call; at most 500 per call"},
      {"delete_rows",
       {{"sheet", "Sheet1"}, {"start", 1}, {"count", 9007199254740993ULL}},
       "delete_rows: 9007199254740992 rows in one call; at most 500 per call"},
      {"delete_rows", {{"sheet", "Sheet1"}, {"start", 1}, {"count", "500"}}, ""},
      {"insert_rows", {{"sheet", "Sheet1"}, {"before", 3}, {"count", "lots"}}, ""},
      {"insert_rows",
       {{"sheet", "Sheet1"}, {"before", 1e12}},
       R"(insert_rows: bad args {"before":1000000000000.0,"sheet":"Sheet1"})"},
      {"insert_columns",
       {{"sheet", "Sheet1"}, {"before", "A"}, {"count", 100000}},
       "insert_columns: 100000 columns in one call; at most 20 per call"},
      {"delete_columns",
       {{"sheet", "Sheet1"}, {"start", "B"}, {"count", "1e300"}},
       "delete_columns: 1e+300 columns in one call; at most 20 per call"},
      {"insert_columns",
       {{"sheet", "Sheet1"}, {"before", "ZZZZ"}},
       R"(insert_columns: bad args {"before":"ZZZZ","sheet":"Sheet1"})"},
      {"insert_columns", {{"sheet", "Sheet1"}, {"before", "XFD"}, {"count", 20}}, ""},
      {"hide_rows",
       {{"sheet", "Sheet1"}, {"rows", listed(20000)}},
       "hide_rows: 20000 rows in one call; at most 1000 per call"},
      {"hide_rows", {{"sheet", "Sheet1"}, {"rows", listed(1000)}}, ""},
      {"hide_rows", {{"sheet", "Sheet1"}, {"rows", every_other(10)}}, ""},
      {"hide_rows",
       {{"sheet", "Sheet1"}, {"rows", every_other(11)}},
       "hide_rows: the rows form 11 groups of neighbours; at most 10 per call"},
      // Pieces the page drops do not count.
      {"show_rows", {{"sheet", "Sheet1"}, {"rows", listed(1200, "x") + ",0,1048577,5"}}, ""},
      {"show_columns",
       {{"sheet", "Sheet1"}, {"columns", listed(1001, "A")}},
       "show_columns: 1001 columns in one call; at most 1000 per call"},
      {"hide_columns", {{"sheet", "Sheet1"}, {"columns", Json::array({"A", "B"})}}, ""},
      {"set_row_height",
       {{"sheet", "Sheet1"},
        {"operations", Json::array({{{"rows", listed(600)}, {"height", 20}},
                                    {{"rows", listed(600)}, {"height", 30}}})}},
       "set_row_height: 1200 rows in one call; at most 1000 per call"},
      {"set_row_height",
       {{"sheet", "Sheet1"},
        {"operations", Json::array({{{"rows", listed(600)}, {"height", 0}},
                                    {{"rows", listed(600)}, {"height", 30}}})}},
       ""},
      {"set_column_width",
       {{"sheet", "Sheet1"}, {"columns", listed(1500, "C")}, {"width", 80}},
       "set_column_width: 1500 columns in one call; at most 1000 per call"},
      {"rename_sheet",
       {{"old_name", "Sheet1"}, {"new_name", "a/b:c*?[]"}},
       "rename_sheet: the name contains \"/\"; a sheet name cannot contain any of \\ / ? * [ ] :"},
      {"create_sheet",
       {{"name", std::string(5000, 'x')}},
       "create_sheet: the name is 5000 characters long; at most 31"},
      {"create_sheet",
       {{"name", "Q4 budget'"}},
       "create_sheet: a sheet name cannot begin or end with an apostrophe"},
      {"create_sheet",
       {{"name", "HISTORY"}},
       "create_sheet: \"History\" is reserved by spreadsheet programs"},
      {"create_sheet",
       {{"name", "data"}},
       "create_sheet: a sheet named \"Data\" already exists; sheet names must differ in more "
       "than letter case"},
      // 31 UTF-16 units: fifteen emoji are thirty, one letter more.
      {"create_sheet", {{"name", "a" + fifteen_emoji}}, ""},
      {"create_sheet",
       {{"name", "ab" + fifteen_emoji}},
       "create_sheet: the name is 32 characters long; at most 31"},
      {"create_sheet", {{"name", "Q4 'draft' \xE2\x80\x94 r\xC3\xA9sum\xC3\xA9"}}, ""},
  };
  for (const auto& c : cases) {
    SheetNames sheets({"Sheet1", "Data"});
    auto refused = refuse_structural_call(c.tool, c.input, sheets);
    if (c.refusal.empty()) {
      EXPECT_FALSE(refused) << c.tool << " " << c.input.dump().substr(0, 80) << ": " << *refused;
    } else {
      EXPECT_EQ(refused.value_or("go ahead"), error(c.refusal)) << c.tool;
    }
  }
}

TEST(StructuralChecks, SheetNamesFollowTheBatchsCreatesRenamesAndDeletes) {
  SheetNames sheets({"Sheet1"});
  const auto call = [&](const char* tool, Json input) {
    return refuse_structural_call(tool, input, sheets).has_value();
  };
  EXPECT_FALSE(call("create_sheet", {{"name", "Inputs"}}));
  EXPECT_TRUE(call("create_sheet", {{"name", "INPUTS"}}));
  EXPECT_FALSE(call("rename_sheet", {{"old_name", "Inputs"}, {"new_name", "inputs"}}));
  EXPECT_TRUE(call("rename_sheet", {{"old_name", "Sheet1"}, {"new_name", "Inputs"}}));
  EXPECT_FALSE(call("delete_sheet", {{"name", "inputs"}}));
  EXPECT_FALSE(call("rename_sheet", {{"old_name", "Sheet1"}, {"new_name", "Inputs"}}));
  EXPECT_FALSE(call("create_sheet", {{"name", "sheet1"}}));
  // Letter case of any script, as the page folds it.
  EXPECT_FALSE(call("create_sheet", {{"name", "\xC3\xA9t\xC3\xA9"}}));    // été
  EXPECT_TRUE(call("create_sheet", {{"name", "\xC3\x89t\xC3\xA9"}}));     // Été
  EXPECT_TRUE(call("create_sheet", {{"name", "\xC3\x89T\xC3\x89"}}));     // ÉTÉ
  EXPECT_FALSE(call("create_sheet", {{"name", "\xC3\xA9t\xC3\xA9 2"}}));  // été 2
}

TEST(StructuralChecks, ColumnLettersAreAsciiLettersOnBothSides) {
  SheetNames sheets({"Sheet1"});
  // "é" folded by a Unicode upper case would name some column; it names none,
  // so a thousand of them are no list at all.
  std::string list;
  for (int i = 0; i < 1001; ++i) list += i == 0 ? "\xC3\xA9" : ",\xC3\xA9";
  EXPECT_FALSE(
      refuse_structural_call("hide_columns", {{"sheet", "Sheet1"}, {"columns", list}}, sheets));
}

}  // namespace
}  // namespace tabrelle::agent
