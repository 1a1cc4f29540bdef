/*
 * Holds the tool catalogue to an exact wire form: names and order, the JSON schema of the inputs,
 * and key phrases in the descriptions. tool_definitions supplies the tools as JSON objects,
 * find_tool picks one by name, and most checks compare the text from dump_compact, so key order
 * and array order count as well as content. A change to a tool therefore usually needs a matching
 * change in the expected strings here.
 */
#include "engine/spreadsheet_agent/tool_catalogue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/spreadsheet_agent/registries.h"

namespace tabrelle::agent {
namespace {

// Linear search that returns a pointer into the caller's vector, so the vector must outlive the
// result. Gives nullptr for an unknown name.
const Json* find_tool(const std::vector<Json>& tools, const std::string& name) {
  for (const auto& t : tools)
    if (t["name"] == name) return &t;
  return nullptr;
}

TEST(ToolCatalogue, NamesAndOrder) {
  auto tools = tool_definitions();
  std::vector<std::string> names;
  for (const auto& t : tools) names.push_back(t["name"]);
  const std::vector<std::string> expected = {
      "set_cell",       "set_range",      "set_format",     "set_column_width",
      "set_row_height", "merge_cells",    "unmerge_cells",  "create_sheet",
      "delete_sheet",   "rename_sheet",   "clear_range",    "insert_rows",
      "delete_rows",    "insert_columns", "delete_columns", "freeze_panes",
      "unfreeze_panes", "hide_rows",      "show_rows",      "hide_columns",
      "show_columns",   "read_range",     "fetch_web",      "done"};
  EXPECT_EQ(names, expected);
  // Two separate builds must serialise to the same bytes, so the catalogue may not depend on
  // anything that changes between calls.
  EXPECT_EQ(dump_compact(Json(tools)), dump_compact(Json(tool_definitions())));

  // Execution classes: 19 unawaited, 3 awaited page tools, fetch_web, done.
  int unawaited = 0;
  // The bool result adds 0 or 1. The classes add up to the 24 names above: 19 + 3 + 1 + 1. A new
  // tool changes the name list, and this count too if it is unawaited.
  for (const auto& n : names) unawaited += is_unawaited_tool(n);
  EXPECT_EQ(unawaited, 19);
}

TEST(ToolCatalogue, SerialisedShapeAndKeywords) {
  // The complete set of schema keywords that a tool may use. Any other keyword, such as "pattern"
  // or "maximum", fails the test until it is added here.
  const std::set<std::string> allowed = {"type",       "description", "enum",     "minimum",
                                         "default",    "items",       "minItems", "maxItems",
                                         "properties", "required"};
  // Walks a schema recursively, which is why it is a std::function: the lambda has to call itself
  // by name. `at` grows into a path for the messages, for example "set_format.operations[].range".
  // The fatal assertion inside leaves only the current call, not the whole test.
  std::function<void(const Json&, const std::string&)> check_schema = [&](const Json& s,
                                                                          const std::string& at) {
    ASSERT_TRUE(s.is_object()) << at;
    for (const auto& [key, value] : s.items()) {
      EXPECT_TRUE(allowed.contains(key)) << at << " uses " << key;
      if (key == "properties") {
        // The keys under "properties" are argument names, not keywords, so they are not checked
        // against the allowed set; only their values are schemas to descend into.
        for (const auto& [name, prop] : value.items()) check_schema(prop, at + "." + name);
      }
      if (key == "items") check_schema(value, at + "[]");
      // These must be stored as JSON integers. A value of 1.0 would fail, although it is
      // numerically equal to 1.
      if (key == "minimum" || key == "default" || key == "minItems" || key == "maxItems") {
        EXPECT_TRUE(value.is_number_integer()) << at << "." << key;
      }
    }
  };
  for (const auto& tool : tool_definitions()) {
    std::string text = dump_compact(tool);
    // The serialised keys come out in alphabetical order: description, input_schema, name.
    // Checking the start, the end and a size of 3 fixes that layout without spelling out each
    // schema.
    EXPECT_TRUE(text.starts_with(R"({"description":)")) << tool["name"];
    EXPECT_TRUE(text.ends_with(fmt::format(R"("name":"{}"}})", tool["name"].get<std::string>())));
    EXPECT_EQ(tool.size(), 3u);
    const Json& schema = tool["input_schema"];
    EXPECT_EQ(schema.size(), 3u);
    EXPECT_EQ(schema["type"], "object");
    EXPECT_TRUE(dump_compact(schema).starts_with(R"({"properties":)"));
    // A required name without a matching property would demand an argument that the schema never
    // describes.
    for (const auto& r : schema["required"])
      EXPECT_TRUE(schema["properties"].contains(r.get<std::string>())) << tool["name"] << " " << r;
    // Starts at the individual properties because the top level was checked just above: exactly
    // three keys, namely properties, required and type.
    for (const auto& [name, prop] : schema["properties"].items())
      check_schema(prop, tool["name"].get<std::string>() + "." + name);
  }
}

TEST(ToolCatalogue, RequiredAndEnumOrders) {
  auto tools = tool_definitions();
  // Returns the list as compact text, so the order of the names is compared too. The name must
  // exist in the catalogue, because the pointer from find_tool is dereferenced directly.
  auto required = [&](const std::string& name) {
    return dump_compact(find_tool(tools, name)->at("input_schema")["required"]);
  };
  EXPECT_EQ(required("set_cell"), R"(["sheet","cell"])");
  EXPECT_EQ(required("set_range"), R"(["sheet","top_left","values"])");
  EXPECT_EQ(required("freeze_panes"), R"(["sheet","freeze_rows","freeze_cols"])");
  EXPECT_EQ(required("rename_sheet"), R"(["old_name","new_name"])");
  // Only the sheet is required here and in the two size tools. The schema itself does not insist
  // on the single or the bulk `operations` form; the fields needed per entry are checked on the
  // items of `operations` below.
  EXPECT_EQ(required("set_format"), R"(["sheet"])");
  EXPECT_EQ(required("set_column_width"), R"(["sheet"])");
  EXPECT_EQ(required("set_row_height"), R"(["sheet"])");
  EXPECT_EQ(required("insert_rows"), R"(["sheet","before"])");
  EXPECT_EQ(required("delete_columns"), R"(["sheet","start"])");
  EXPECT_EQ(required("fetch_web"), R"(["urls"])");
  EXPECT_EQ(required("done"), R"(["justification"])");

  // The lambda returns a copy of the properties object, so the lookups below work on temporaries
  // and leave `tools` unchanged.
  auto props = [&](const std::string& name) {
    return find_tool(tools, name)->at("input_schema")["properties"];
  };
  EXPECT_EQ(dump_compact(props("set_format")["operations"]["items"]["required"]),
            R"(["range","format"])");
  EXPECT_EQ(dump_compact(props("set_column_width")["operations"]["items"]["required"]),
            R"(["columns","width"])");
  EXPECT_EQ(dump_compact(props("set_row_height")["operations"]["items"]["required"]),
            R"(["rows","height"])");
  const Json format = props("set_format")["format"]["properties"];
  EXPECT_EQ(dump_compact(format["horizontal_align"]["enum"]), R"(["left","center","right"])");
  EXPECT_EQ(dump_compact(format["vertical_align"]["enum"]), R"(["top","middle","bottom"])");
  // A type list that includes "null" lets the model send an explicit null as well as a string.
  EXPECT_EQ(dump_compact(format["background_color"]["type"]), R"(["string","null"])");
  // Leaving out "type" puts no limit on the kind of JSON value, so numbers, strings and booleans
  // all fit.
  EXPECT_FALSE(props("set_cell")["value"].contains("type"));
  EXPECT_EQ(dump_compact(props("set_cell")["formula"]["type"]), R"(["string","null"])");
  EXPECT_EQ(
      dump_compact(props("fetch_web")["urls"]),
      R"({"description":"List of URLs to fetch. Each must be a full URL including scheme.","items":{"type":"string"},"maxItems":5,"minItems":1,"type":"array"})");
  EXPECT_EQ(dump_compact(props("insert_rows")["count"]),
            R"({"default":1,"minimum":1,"type":"integer"})");
  EXPECT_EQ(props("freeze_panes")["freeze_cols"]["minimum"], 0);
  // Each entry of `values` is a row array, and the empty inner schema accepts any cell value.
  EXPECT_EQ(dump_compact(props("set_range")["values"]["items"]), R"({"items":{},"type":"array"})");
}

TEST(ToolCatalogue, DescriptionsCarryTheFixedPhrases) {
  auto tools = tool_definitions();
  auto desc = [&](const std::string& name) {
    return find_tool(tools, name)->at("description").get<std::string>();
  };
  struct Case {
    const char* tool;
    const char* phrase;
  };
  // Each pair names a tool and wording that its description must contain exactly, including
  // punctuation and the en and em dashes. A tool may appear several times; the rest of its
  // description stays free to change.
  const std::vector<Case> cases = {
      {"set_cell", "do NOT put formulas in `value`."},
      {"set_cell", "\"AA42\""},
      {"set_range", "the cell is left untouched, NOT cleared"},
      {"set_range", "\"=A8\", not \"=A1\" or \"=A11\""},
      {"set_format", "STRONGLY PREFER the bulk `operations` form"},
      {"set_format", "dramatically faster"},
      {"set_column_width",
       "Always prefer the bulk `operations` form when you need multiple widths"},
      {"set_column_width",
       "Default Excel column is ~64px; a wide column for labels is typically 180–220."},
      {"set_row_height", "Default row is ~24."},
      {"unmerge_cells", "Unmerge a previously merged range."},
      {"delete_sheet", "Permanent — every cell on this sheet is lost."},
      {"rename_sheet", "will be updated automatically by the workbook engine."},
      {"clear_range", "Cell formatting is preserved."},
      {"delete_rows", "Permanent — the removed rows are gone."},
      {"freeze_panes", "Pass 0 to disable that axis."},
      {"unfreeze_panes", "Remove any freeze panes from a sheet."},
      {"show_rows", "Unhide one or more rows. Same `rows` format as hide_rows."},
      {"show_columns", "Unhide one or more columns. Same `columns` format as hide_columns."},
      {"read_range", "Range limited to 500 cells per call."},
      {"fetch_web", "NOT auto-inserted into the spreadsheet"},
      {"fetch_web", "Up to 5 URLs per call."},
      {"done", "Call this LAST when all edits are written."},
  };
  for (const auto& c : cases)
    EXPECT_NE(desc(c.tool).find(c.phrase), std::string::npos) << c.tool << ": " << c.phrase;
}

}  // namespace
}  // namespace tabrelle::agent
