/*
 * Feeds JSON arguments to the file and message dialog parsers and checks what they keep. Options
 * may sit in an options object or directly at the top level, and a file option of the wrong type
 * counts as absent, so a malformed call still yields defaults instead of an error.
 */
#include "desktop/logic/dialog_options.h"

#include <gtest/gtest.h>

namespace tabrelle::desktop {
namespace {

TEST(DialogOptions, ReadsNestedOrFlatFileOptions) {
  const Json nested = Json::parse(R"({"options":{"title":"Open workbook","multiple":true,
      "defaultPath":"/home/u/a.xlsx",
      "filters":[{"name":"Excel","extensions":["xlsx","XLS"]},{"name":"Empty","extensions":[]}]}})");
  const auto o = parse_file_dialog_options(nested);
  EXPECT_EQ(o.title, "Open workbook");
  EXPECT_TRUE(o.multiple);
  EXPECT_FALSE(o.directory);
  EXPECT_EQ(o.default_path, "/home/u/a.xlsx");
  ASSERT_EQ(o.filters.size(), 1u);  // a filter without extensions is dropped
  // Each extension gives a lower-case and then an upper-case pattern, whichever case it arrived
  // in, so xlsx and XLS make four.
  EXPECT_EQ(filter_patterns(o.filters[0]),
            (std::vector<std::string>{"*.xlsx", "*.XLSX", "*.xls", "*.XLS"}));

  const auto flat = parse_file_dialog_options(Json::parse(R"({"title":"Save","directory":true})"));
  EXPECT_EQ(flat.title, "Save");
  EXPECT_TRUE(flat.directory);
}

TEST(DialogOptions, IgnoresMembersOfTheWrongType) {
  const auto o = parse_file_dialog_options(
      Json::parse(R"({"options":{"title":5,"multiple":"yes","filters":"xlsx","defaultPath":[]}})"));
  // A rejected text stays unset rather than becoming an empty string, and the string "yes" is not
  // converted to true.
  EXPECT_FALSE(o.title);
  EXPECT_FALSE(o.multiple);
  EXPECT_TRUE(o.filters.empty());
  EXPECT_FALSE(o.default_path);
  // Arguments that are not an object at all also give defaults.
  EXPECT_FALSE(parse_file_dialog_options(Json("x")).title);
}

TEST(DialogOptions, MessageOptions) {
  const auto m = parse_message_dialog_options(
      Json::parse(R"({"message":"Saved <b>ok</b>","options":{"title":"T","kind":"warning"}})"));
  // Markup in the message comes through as written; parsing neither strips nor escapes it.
  EXPECT_EQ(m.message, "Saved <b>ok</b>");
  EXPECT_EQ(m.title, "T");
  EXPECT_EQ(m.kind, "warning");
  // An unknown kind falls back to info.
  EXPECT_EQ(parse_message_dialog_options(Json::parse(R"({"kind":"bogus"})")).kind, "info");
  // Only a cancel label makes the message a confirmation.
  EXPECT_FALSE(m.cancel_label);
  EXPECT_EQ(parse_message_dialog_options(Json::parse(R"({"message":"Sure?","cancelLabel":"No"})"))
                .cancel_label,
            "No");
}

}  // namespace
}  // namespace tabrelle::desktop
