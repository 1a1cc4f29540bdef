/*
 * Runs extract_args over the argument lists of the real command table and compares its outcome
 * with exact error texts or with the values read back. Each case takes a command name, finds its
 * specs through find_command and passes a parsed JSON payload, or in one test a bytes payload. A
 * successful result is then read by key through typed getters. The error texts are compared whole,
 * so a change of wording in the extraction or a reordering of keys in the table shows up here.
 */
#include "main/command_args.h"

#include <gtest/gtest.h>

#include "main/command_table.h"

namespace tabrelle {
namespace {

// The name must be in the table, because the result is read through the pointer found. The
// reference points into that spec, so nothing is copied and a change to the table's keys reaches
// these tests directly.
const std::vector<ArgSpec>& specs_of(std::string_view command) {
  const CommandSpec* spec = find_command(command);
  EXPECT_NE(spec, nullptr) << command;
  return spec->args;
}

// This command has one text key followed by four i64 keys, which makes it the one used for number
// ranges and for the order of failures.
constexpr const char* kTokens = "spreadsheet_session_add_tokens";

// Extraction over the real argument lists; `error` empty means success.
TEST(ExtractArgs, RefusesWhatTheDeclaredTypesDoNotAdmit) {
  struct Case {
    const char* command;
    const char* json;
    std::string error;
  };
  // A required text key refuses null, while an optional one such as `limit` takes both null and
  // absence. Unknown keys are ignored, key names are case sensitive, and an array payload counts
  // as having no keys. For i64, 50.0 is refused although it is whole. The two ends of the range
  // pass, but one step beyond them gives different texts: 9223372036854775808 is still reported as
  // an integer with an invalid value, while -9223372036854775809 has already become a floating
  // point number when it is checked.
  const Case cases[] = {
      {"vrko_get_setting", R"({"key": "k"})", ""},
      {"vrko_get_setting", R"({"key": "k", "extra": [1, 2], "appHandle": 7})", ""},
      {"vrko_get_setting", R"({})",
       "invalid args `key` for command `vrko_get_setting`: command vrko_get_setting missing "
       "required key key"},
      {"vrko_get_setting", R"({"key": null})",
       "invalid args `key` for command `vrko_get_setting`: invalid type: null, expected a string"},
      {"vrko_get_setting", R"({"key": 5})",
       "invalid args `key` for command `vrko_get_setting`: invalid type: integer `5`, expected a "
       "string"},
      {"vrko_get_setting", R"({"key": true})",
       "invalid args `key` for command `vrko_get_setting`: invalid type: boolean `true`, expected "
       "a string"},
      {"vrko_get_setting", R"({"key": ["k"]})",
       "invalid args `key` for command `vrko_get_setting`: invalid type: sequence, expected a "
       "string"},
      {"vrko_get_setting", R"({"Key": "k"})",
       "invalid args `key` for command `vrko_get_setting`: command vrko_get_setting missing "
       "required key key"},
      {"vrko_get_setting", R"(["k"])",
       "invalid args `key` for command `vrko_get_setting`: command vrko_get_setting missing "
       "required key key"},
      {"spreadsheet_session_list", R"({})", ""},
      {"spreadsheet_session_list", R"({"limit": null})", ""},
      {"spreadsheet_session_list", R"({"limit": 10})", ""},
      {"spreadsheet_session_list", R"({"limit": "10"})",
       "invalid args `limit` for command `spreadsheet_session_list`: invalid type: string "
       "\"10\", expected i64"},
      {kTokens, R"({"sessionId": "s", "input": -5, "output": 0, "cacheRead": 9223372036854775807,
                    "cacheCreation": -9223372036854775808})",
       ""},
      {kTokens,
       R"({"sessionId": "s", "input": 1.5, "output": 0, "cacheRead": 0, "cacheCreation": 0})",
       "invalid args `input` for command `spreadsheet_session_add_tokens`: invalid type: floating "
       "point `1.5`, expected i64"},
      {kTokens,
       R"({"sessionId": "s", "input": 50.0, "output": 0, "cacheRead": 0, "cacheCreation": 0})",
       "invalid args `input` for command `spreadsheet_session_add_tokens`: invalid type: floating "
       "point `50.0`, expected i64"},
      {kTokens,
       R"({"sessionId": "s", "input": 9223372036854775808, "output": 0, "cacheRead": 0,
           "cacheCreation": 0})",
       "invalid args `input` for command `spreadsheet_session_add_tokens`: invalid value: integer "
       "`9223372036854775808`, expected i64"},
      {kTokens, R"({"sessionId": "s", "input": -9223372036854775809, "output": 0, "cacheRead": 0,
                    "cacheCreation": 0})",
       "invalid args `input` for command `spreadsheet_session_add_tokens`: invalid type: floating "
       "point `-9.223372036854776e+18`, expected i64"},
      // The first failure in table order is the one reported.
      {kTokens, R"({"sessionId": "s", "input": "1", "cacheRead": 0})",
       "invalid args `input` for command `spreadsheet_session_add_tokens`: invalid type: string "
       "\"1\", expected i64"},
      {kTokens, R"({"input": 1})",
       "invalid args `sessionId` for command `spreadsheet_session_add_tokens`: command "
       "spreadsheet_session_add_tokens missing required key sessionId"},
      {"generate_session_title", R"({"prompt": "p"})", ""},
      {"generate_session_title", R"({"prompt": "p", "justification": null})", ""},
      {"generate_session_title", R"({"prompt": "p", "justification": 3})",
       "invalid args `justification` for command `generate_session_title`: invalid type: integer "
       "`3`, expected a string"},
      {"spreadsheet_agent_turn",
       R"({"tabId": "t", "batchId": "b", "prompt": "p", "workbookContext": null})",
       "invalid args `workbookContext` for command `spreadsheet_agent_turn`: invalid type: null, "
       "expected struct WorkbookContext"},
      {"spreadsheet_agent_turn",
       R"({"tabId": "t", "batchId": "b", "prompt": "p", "workbookContext": "ctx"})",
       "invalid args `workbookContext` for command `spreadsheet_agent_turn`: invalid type: string "
       "\"ctx\", expected struct WorkbookContext"},
      {"spreadsheet_agent_turn", R"({"tabId": "t", "batchId": "b", "prompt": "p"})",
       "invalid args `workbookContext` for command `spreadsheet_agent_turn`: command "
       "spreadsheet_agent_turn missing required key workbookContext"},
      {"check_for_updates", R"({"appHandle": "ignored"})", ""},
  };
  for (const auto& c : cases) {
    auto args = extract_args(c.command, specs_of(c.command), Json::parse(c.json));
    if (c.error.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a result that holds arguments.
      EXPECT_TRUE(args) << c.command << " " << c.json << ": " << args.error();
    } else {
      // This has to be an ASSERT, because the next line reads error(), which exists only on a
      // refused payload. A failure here ends the test and leaves the later cases unrun.
      ASSERT_FALSE(args) << c.command << " " << c.json;
      EXPECT_EQ(args.error(), c.error);
    }
  }
}

TEST(ExtractArgs, ValuesReachTheBody) {
  // The four numbers differ from one another, so a getter that read the wrong key would return a
  // visibly wrong value: `cacheCreation` must give 12, not the 7 of `output`.
  auto tokens = extract_args(kTokens, specs_of(kTokens),
                             Json::parse(R"({"sessionId": "s1", "input": -5, "output": 7,
                                             "cacheRead": 0, "cacheCreation": 12})"));
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->text("sessionId"), "s1");
  EXPECT_EQ(tokens->int64("input"), -5);
  EXPECT_EQ(tokens->int64("cacheCreation"), 12);

  // An explicit null comes back as nullopt rather than as 0, so a body can tell "no limit" from a
  // limit of zero.
  auto list = extract_args("spreadsheet_session_list", specs_of("spreadsheet_session_list"),
                           Json::parse(R"({"limit": null})"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->optional_int64("limit"), std::nullopt);
  list = extract_args("spreadsheet_session_list", specs_of("spreadsheet_session_list"),
                      Json::parse(R"({"limit": 3})"));
  EXPECT_EQ(list->optional_int64("limit"), 3);

  auto title = extract_args("generate_session_title", specs_of("generate_session_title"),
                            Json::parse(R"({"prompt": "p", "justification": "j"})"));
  ASSERT_TRUE(title);
  EXPECT_EQ(title->optional_text("justification"), "j");
}

TEST(ExtractArgs, BytesPayloadIsRefusedByTheFirstKey) {
  // The content of the bytes plays no part. Extraction fails at the first declared key, here
  // `path`, and the text differs from the one for a key missing in a JSON object.
  RawBytesPayload bytes{{1, 2, 3}};
  auto args = extract_args("write_workbook_file", specs_of("write_workbook_file"), bytes);
  ASSERT_FALSE(args);
  EXPECT_EQ(args.error(),
            "invalid args `path` for command `write_workbook_file`: command write_workbook_file "
            "expected a value for key path but the IPC call used a bytes payload");
  // A command without keys reads nothing, so bytes do not matter to it.
  EXPECT_TRUE(extract_args("check_for_updates", specs_of("check_for_updates"), bytes));
}

}  // namespace
}  // namespace tabrelle
