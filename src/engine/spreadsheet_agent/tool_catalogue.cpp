/*
 * Builds the list of tools offered to the model: for each a name, a description for the model to
 * read and a JSON schema of its input. Small helpers make the property schemas, tool() wraps them
 * in the common outer shape, and tool_definitions() collects the definitions in a fixed order with
 * done at the end. Nothing here runs a tool. For the structural tools the names and input keys are
 * a contract with refuse_structural_call, which looks them up as plain strings, so a change on one
 * side has to be made on the other.
 */
#include "engine/spreadsheet_agent/tool_catalogue.h"

#include <string>
#include <utility>

namespace tabrelle::agent {
namespace {

// Property schema helpers; a description is added only when one is given.
Json typed(const char* type, const char* description = nullptr) {
  // A braced list whose entries are all pairs led by a string becomes a JSON object, and a list of
  // plain strings becomes an array. The schemas here depend on that, so the number of braces
  // matters.
  Json p = {{"type", type}};
  if (description) p["description"] = description;
  return p;
}
// The type is a list of two names, so the model may send an explicit null, for instance to clear a
// fill colour, as well as leave the key out.
Json string_or_null(const char* description) {
  return {{"type", Json::array({"string", "null"})}, {"description", description}};
}
// The bound is inclusive: integer_min(1) admits 1 and rules out 0. A missing description is passed
// on as null, and typed() then leaves the key out.
Json integer_min(int minimum, const char* description = nullptr) {
  Json p = typed("integer", description);
  p["minimum"] = minimum;
  return p;
}
// The default of 1 agrees with check_count, which lets a missing count through as one row or
// column. The upper limit is not in the schema; check_count applies it.
Json count_param() {
  Json p = integer_min(1);
  p["default"] = 1;
  return p;
}
// Unlike integer_min this allows fractions, so a width of 64.5 fits the schema; only the bound
// itself is a whole number.
Json number_min(int minimum, const char* description) {
  Json p = typed("number", description);
  p["minimum"] = minimum;
  return p;
}

// `properties` has to be an object keyed by field name and `required` an array of such names.
// Nothing compares the two, so a renamed property must be renamed in `required` by hand.
Json tool(const char* name, std::string description, Json properties, Json required) {
  return {{"name", name},
          {"description", std::move(description)},
          {"input_schema",
           {{"type", "object"}, {"properties", std::move(properties)}, {"required", required}}}};
}

// For tools whose input is just a sheet and a range, both required and without descriptions of
// their own; the format of the range therefore has to be explained in the tool's description.
Json sheet_and_range_tool(const char* name, const char* description) {
  return tool(name, description, {{"sheet", typed("string")}, {"range", typed("string")}},
              {"sheet", "range"});
}

// No property is required, because a format is partial: what is left out stays as it is. Only
// background_color admits null, which clears the fill. The two alignments are closed lists, so
// another word falls outside the schema.
Json format_properties() {
  return {
      {"bold", typed("boolean")},
      {"italic", typed("boolean")},
      {"underline", typed("boolean")},
      {"strike", typed("boolean", "Strikethrough.")},
      {"font_color", typed("string", "Text colour as a CSS color, e.g. \"#000000\" or \"red\".")},
      {"background_color",
       string_or_null(
           "Cell fill colour, e.g. \"#1F4E79\" for a dark-blue header bar or \"#FFFF00\" for a "
           "yellow assumption highlight. Pass null to clear. **Whenever you set a light or white "
           "`font_color`, always pair it with a contrasting `background_color` — "
           "white-on-white reads as invisible text.**")},
      {"font_size", typed("number")},
      {"font_family",
       typed("string", "Font family name, e.g. \"Calibri\", \"Arial\" or \"Aptos Narrow\".")},
      {"horizontal_align", {{"type", "string"}, {"enum", {"left", "center", "right"}}}},
      {"vertical_align", {{"type", "string"}, {"enum", {"top", "middle", "bottom"}}}},
      {"number_format",
       typed("string",
             "Excel-style number format. Common ones: \"$#,##0.00\" currency, \"0.0%\" or "
             "\"0.00%\" percent, \"#,##0\" integers with commas, \"#,##0.00\" decimals, \"@\" "
             "plain text.")},
  };
}

// Neither `value` nor `formula` is in `required`, since a call carries one or the other. `value`
// has no type on purpose of its description, which admits a string, number, boolean or null;
// `formula` may be null.
Json set_cell() {
  return tool(
      "set_cell",
      "Set the value or formula of a single cell. `cell` is an Excel A1-style address, "
      "case-insensitive (e.g. \"A1\", \"B17\", \"AA42\"). Pass formulas in `formula`, starting "
      "with \"=\" (e.g. \"=SUM(A1:A10)\"); do NOT put formulas in `value`.",
      {{"sheet", typed("string", "Sheet name (case-sensitive).")},
       {"cell", typed("string", "A1-style cell address, e.g. \"A1\", \"B17\", \"AA42\".")},
       {"value",
        {{"description",
          "Literal value (string, number, boolean, or null). Leave null when using `formula`."}}},
       {"formula", string_or_null("Excel-style formula starting with '='. References inside use A1 "
                                  "notation. Example: \"=SUM(A1:A10)\".")}},
      {"sheet", "cell"});
}

// The formula example in the text works out like this: with `top_left` A9, row index 2 lands in
// row 9 + 2 = 11, so "=A11" would point at the cell itself and "=A1" at a row counted from the top
// of the sheet. The inner `items` is an empty schema, which accepts a cell of any JSON type;
// Json::object() spells out that it is an object.
Json set_range() {
  return tool(
      "set_range",
      "Write a rectangular block of values starting at `top_left` (an A1 address). `values` is "
      "a 2D array: outer = rows, inner = cells. Strings starting with \"=\" inside `values` are "
      "formulas. Formula references must use A1 notation pointing at the FINAL placement of the "
      "cells: with `top_left` \"A9\", a value at row index 2, column 0 that refers to the data "
      "row just above the block (A8) is written \"=A8\", not \"=A1\" or \"=A11\". Use this for "
      "bulk writes instead of many `set_cell` calls.\n\n"
      "**`null` and the empty string inside `values` are treated as PRESERVE: the cell is left "
      "untouched, NOT cleared.** So a one-row block [\"Gross Profit\", \"\", \"\", \"\"] sets only "
      "the label in column A and leaves the data in B to D as it is. To clear cells use "
      "`clear_range`.",
      {{"sheet", typed("string")},
       {"top_left", typed("string", "A1 address of the top-left cell, e.g. \"A9\".")},
       {"values",
        {{"type", "array"},
         {"items", {{"type", "array"}, {"items", Json::object()}}},
         {"description",
          "2D array — outer = rows, inner = cells. Strings beginning with '=' are formulas."}}}},
      {"sheet", "top_left", "values"});
}

Json set_format() {
  // The format inside an operation is a bare object without listed properties. The model finds the
  // property names only under the single-range `format` below, which takes them from
  // format_properties(), so that entry matters even to calls in the bulk form.
  Json operation_item = {{"type", "object"},
                         {"properties", {{"range", typed("string")}, {"format", typed("object")}}},
                         {"required", {"range", "format"}}};
  Json format = typed("object", "Partial format (only when using single-range form).");
  format["properties"] = format_properties();
  // Only `sheet` is required, because it is the one field both argument shapes share. The schema
  // does not express the choice between them, so the description has to spell it out.
  return tool(
      "set_format",
      "Apply formatting to one OR MANY cell ranges in a single call. STRONGLY PREFER the bulk "
      "`operations` form whenever more than one format is needed: one tool call instead of N is "
      "dramatically faster. Each operation's `format` is partial: the properties you give are "
      "applied and the others stay as they are. Use it for bold headers, currency, percent and "
      "number formats on data columns, italic notes and alignment. Borders are not supported in "
      "this version.\n\n"
      "Two equivalent argument shapes:\n"
      "  single range: {sheet, range, format}\n"
      "  bulk: {sheet, operations: [ {range, format}, ... ]}",
      {{"sheet", typed("string")},
       {"range", typed("string",
                       "A1 range (only when using single-range form). e.g. \"A1\", \"B2:B10\", "
                       "\"A1:F1\".")},
       {"format", std::move(format)},
       {"operations",
        {{"type", "array"},
         {"items", std::move(operation_item)},
         {"description",
          "Bulk form — array of {range, format} pairs. Use this whenever you have ≥2 formats "
          "to apply. Example: [{\"range\":\"A1\",\"format\":{\"bold\":true,\"font_size\":16}}, "
          "{\"range\":\"B8:F8\",\"format\":{\"number_format\":\"#,##0\"}}, "
          "{\"range\":\"B9:F9\",\"format\":{\"number_format\":\"0.0%\"}}]"}}}},
      {"sheet"});
}

// Each operation uses the same keys as the flat form, `columns` and `width`, and
// listed_in_size_ops reads both forms with one pair of key names. It gathers the columns of the
// whole call: "A" in one operation and "B,C,D" in another give indexes 0 to 3, four columns in one
// group. The caps of 1000 listed columns and 10 groups are not told to the model here.
Json set_column_width() {
  Json item = {{"type", "object"},
               {"properties",
                {{"columns",
                  typed("string", "Comma-separated column letters, e.g. \"A\" or \"B,C,D,E,F\".")},
                 {"width", number_min(1, "Pixel width.")}}},
               {"required", {"columns", "width"}}};
  return tool(
      "set_column_width",
      "Set the pixel width of one or more columns. **Always prefer the bulk `operations` form "
      "when you need multiple widths** (for example a wide label column A and narrower data "
      "columns): one call instead of N. The flat single-width form is for trivial cases. "
      "Default Excel column is ~64px; a wide column for labels is typically 180–220.",
      {{"sheet", typed("string")},
       {"operations",
        {{"type", "array"},
         {"items", std::move(item)},
         {"description",
          "Bulk form. Each entry sets a width on a group of columns. Use this when you need "
          "different widths for different column groups."}}},
       {"columns",
        typed("string", "Single-op form (omit `operations`). Comma-separated column letters.")},
       {"width", number_min(1, "Single-op form pixel width.")}},
      {"sheet"});
}

// Mirrors set_column_width with `rows` and `height`. Operations on "1" and on "4,5,6,7,8" list six
// rows in two groups, well inside the caps that check_listed applies. A height of 0 breaks the
// minimum here, and listed_in_size_ops does not count such an operation.
Json set_row_height() {
  Json item = {
      {"type", "object"},
      {"properties",
       {{"rows",
         typed("string", "Comma-separated 1-indexed row numbers, e.g. \"1\" or \"4,5,6,7,8\".")},
        {"height", number_min(1, "Pixel height.")}}},
      {"required", {"rows", "height"}}};
  return tool(
      "set_row_height",
      "Set the pixel height of one or more rows. **Always prefer the bulk `operations` form when "
      "you need multiple heights** (for example a tall title row and shorter body rows): one "
      "call instead of N. The flat single-height form is for trivial cases. Default row is ~24.",
      {{"sheet", typed("string")},
       {"operations",
        {{"type", "array"},
         {"items", std::move(item)},
         {"description", "Bulk form. Each entry sets a height on a group of rows."}}},
       {"rows",
        typed("string",
              "Single-op form (omit `operations`). Comma-separated 1-indexed row numbers.")},
       {"height", number_min(1, "Single-op form pixel height.")}},
      {"sheet"});
}

// The schema asks only for a name. The other rules, such as the length, the forbidden characters
// and uniqueness without regard to case, are applied by check_new_name when the call arrives, and
// its error text tells the model what was wrong.
Json create_sheet() {
  return tool(
      "create_sheet",
      "Create a new sheet (worksheet tab) in the workbook. Use a clear, human-readable name "
      "(e.g. \"Assumptions\", \"Q4 2024\", \"Inputs\"). The new sheet starts empty; fill it with "
      "`set_cell` / `set_range` afterwards.",
      {{"name", typed("string", "Sheet name (must be unique in the workbook).")},
       {"tab_color", string_or_null("Optional CSS colour for the tab, e.g. \"#22c55e\".")}},
      {"name"});
}

}  // namespace

std::vector<Json> tool_definitions() {
  std::vector<Json> tools;
  // One slot for each definition below. The figure only saves reallocations, so adding a tool
  // without raising it changes nothing in the result.
  tools.reserve(24);
  // Names are matched byte for byte elsewhere, in refuse_structural_call and for the tools whose
  // answer is not awaited. A structural tool renamed only here would fall through those checks and
  // go ahead unexamined.
  tools.push_back(set_cell());
  tools.push_back(set_range());
  tools.push_back(set_format());
  tools.push_back(set_column_width());
  tools.push_back(set_row_height());
  tools.push_back(sheet_and_range_tool(
      "merge_cells",
      "Merge a rectangular range into a single visible cell, e.g. for section headers. `range` "
      "is an A1 range like \"A1:F1\"."));
  tools.push_back(sheet_and_range_tool("unmerge_cells", "Unmerge a previously merged range."));
  tools.push_back(create_sheet());
  // `name` is the key refuse_structural_call reads to drop the sheet from the batch's names, which
  // makes the name available again to later calls.
  tools.push_back(tool("delete_sheet",
                       "Remove a sheet from the workbook. Permanent — every cell on this sheet is "
                       "lost. Cross-sheet references to it in other sheets become \"#REF!\".",
                       {{"name", typed("string")}}, {"name"}));
  // Both keys are read by refuse_structural_call. The new name must pass the same checks as that
  // of a new sheet, except that it may equal the old one in all but letter case.
  tools.push_back(tool("rename_sheet",
                       "Rename a sheet. Cross-sheet formula references in other sheets will be "
                       "updated automatically by the workbook engine.",
                       {{"old_name", typed("string")}, {"new_name", typed("string")}},
                       {"old_name", "new_name"}));
  // The counterpart to set_range, where null and empty strings leave a cell untouched: emptying
  // cells in bulk goes through this tool.
  tools.push_back(sheet_and_range_tool(
      "clear_range",
      "Empty the values AND formulas of the cells in `range`; use it to delete content rather "
      "than overwrite it. `range` is an A1 range like \"A1\", \"A1:F1\" or \"B2:D10\". Cell "
      "formatting is preserved."));
  // The schema sets only lower bounds. check_rows_at adds the upper ones: `before` may be at most
  // 1048576 and `count` at most 500, so a count of 501 comes back as an error.
  tools.push_back(tool(
      "insert_rows",
      "Insert `count` empty rows starting at (and shifting down from) row `before`, a 1-indexed "
      "Excel row number. Existing content at row `before` and below shifts down. Use it to make "
      "space in the middle of a model. Charts and conditional-formatting references in "
      "unrelated areas of the workbook may not adjust to the new layout.",
      {{"sheet", typed("string")},
       {"before", integer_min(1, "1-indexed row number to insert before.")},
       {"count", count_param()}},
      {"sheet", "before"}));
  // The position key is `start` here and `before` in the insert tools; refuse_structural_call
  // passes the matching key to the same check.
  tools.push_back(
      tool("delete_rows",
           "Delete `count` rows starting at row `start` (1-indexed). Content below "
           "shifts up. Permanent — the removed rows are gone.",
           {{"sheet", typed("string")}, {"start", integer_min(1)}, {"count", count_param()}},
           {"sheet", "start"}));
  // `before` is a text of column letters, not a number. check_columns_at reads it without regard
  // to case, accepts up to XFD and allows at most 20 columns per call.
  tools.push_back(tool("insert_columns",
                       "Insert `count` empty columns starting at (and shifting right from) column "
                       "`before`, a column letter like \"C\". Existing content shifts right.",
                       {{"sheet", typed("string")},
                        {"before", typed("string", "Column letter to insert before, e.g. \"C\".")},
                        {"count", count_param()}},
                       {"sheet", "before"}));
  tools.push_back(
      tool("delete_columns",
           "Delete `count` columns starting at column `start`, a column letter like "
           "\"C\". Content to the right shifts left. Permanent.",
           {{"sheet", typed("string")}, {"start", typed("string")}, {"count", count_param()}},
           {"sheet", "start"}));
  // The minimum is 0 and not 1 because 0 switches an axis off. Both counts are required, so a call
  // has to state what it wants for each axis.
  tools.push_back(tool(
      "freeze_panes",
      "Freeze the top `freeze_rows` rows and the left `freeze_cols` columns of a sheet so they "
      "stay visible while scrolling. The classic financial-model set-up is `freeze_rows` 1 with "
      "`freeze_cols` 1 (header row and label column locked). Pass 0 to disable that axis.",
      {{"sheet", typed("string")},
       {"freeze_rows", integer_min(0, "Number of top rows to freeze.")},
       {"freeze_cols", integer_min(0, "Number of left columns to freeze.")}},
      {"sheet", "freeze_rows", "freeze_cols"}));
  tools.push_back(tool("unfreeze_panes", "Remove any freeze panes from a sheet.",
                       {{"sheet", typed("string")}}, {"sheet"}));
  // The rows come as one text, not an array. "3,5,12" has no neighbours and so makes three of the
  // ten groups allowed per call, while "3,4,5" makes one.
  tools.push_back(tool("hide_rows",
                       "Hide one or more rows. `rows` is a comma-separated list of 1-indexed row "
                       "numbers, e.g. \"3\" or \"3,5,12\". Hidden rows keep their data but are not "
                       "displayed.",
                       {{"sheet", typed("string")},
                        {"rows", typed("string", "Comma-separated 1-indexed row numbers.")}},
                       {"sheet", "rows"}));
  // Checked by the same branch as hide_rows, so the key has to stay `rows` in both definitions.
  tools.push_back(tool("show_rows", "Unhide one or more rows. Same `rows` format as hide_rows.",
                       {{"sheet", typed("string")}, {"rows", typed("string")}}, {"sheet", "rows"}));
  // A piece that is not purely letters, such as "D2", is skipped by the check and not counted;
  // each run of adjacent columns counts as one group.
  tools.push_back(tool(
      "hide_columns",
      "Hide one or more columns. `columns` is a comma-separated list of column "
      "letters, e.g. \"D\" or \"D,F,H\".",
      {{"sheet", typed("string")}, {"columns", typed("string", "Comma-separated column letters.")}},
      {"sheet", "columns"}));
  tools.push_back(
      tool("show_columns", "Unhide one or more columns. Same `columns` format as hide_columns.",
           {{"sheet", typed("string")}, {"columns", typed("string")}}, {"sheet", "columns"}));
  // Not built with sheet_and_range_tool because its fields carry descriptions. The limit of 500
  // cells is stated in words only: the example A1:Z10 is 26 * 10 = 260 cells and fits, A1:Z20 with
  // 520 does not.
  tools.push_back(tool(
      "read_range",
      "Read evaluated cell values from a specific A1 range WITHOUT modifying anything. Use it to "
      "verify your own work, to confirm where the assumption block actually landed before "
      "composing dependent formulas, or to pull current values to reference. Returns each "
      "non-empty cell's address, value and formula (if any). It costs one tool turn but is the "
      "cheapest way to prevent the formula-pointing-at-wrong-row class of error on long sheets. "
      "Range limited to 500 cells per call.",
      {{"sheet", typed("string", "Sheet name (case-sensitive).")},
       {"range",
        typed("string", "A1 range, e.g. \"G45:K45\", \"A1:Z10\", or a single cell \"B7\".")}},
      {"sheet", "range"}));
  // The limit of five stands twice, in the description and as `maxItems`, and both have to change
  // together. `minItems` rules out an empty list.
  tools.push_back(tool(
      "fetch_web",
      "Fetch one or more web pages in parallel and return their readable text content. Use it to "
      "ground edits in fresh data, e.g. a company's latest revenue from an SEC filing, a current "
      "price, or a documentation page. The returned text is NOT auto-inserted into the "
      "spreadsheet: you read it and decide what to write. Up to 5 URLs per call.",
      {{"urls",
        {{"type", "array"},
         {"items", {{"type", "string"}}},
         {"minItems", 1},
         {"maxItems", 5},
         {"description", "List of URLs to fetch. Each must be a full URL including scheme."}}}},
      {"urls"}));
  // Kept at the end of the list. That it must be called last is said only in the description; the
  // schema asks for no more than the justification.
  tools.push_back(
      tool("done",
           "Call this LAST when all edits are written. Give a short justification of "
           "what you changed and why, so the user can review the batch.",
           {{"justification",
             typed("string", "1–3 sentence summary of the edits made and the reasoning.")}},
           {"justification"}));
  // Each call builds a fresh list that belongs to the caller. report_request_size takes
  // definitions in this form and counts their compact JSON, so longer descriptions show up in its
  // tools figure.
  return tools;
}

}  // namespace tabrelle::agent
