/*
 * Compares the real command table with a written-out list of names, argument keys and run modes.
 * The test turns each row into a name and a joined key string, collects the synchronous names and
 * compares the collections whole, so an added, dropped or renamed command fails. It also checks
 * that find_command leads from each name back to its own row.
 */
#include "main/command_table.h"

#include <gtest/gtest.h>

#include <set>

namespace tabrelle {
namespace {

// Joins the keys in table order with commas between them, so `id` and `name` give "id,name" and a
// command without arguments gives an empty string.
std::string keys_of(const CommandSpec& spec) {
  std::string out;
  for (const auto& arg : spec.args) {
    if (!out.empty()) out += ",";
    out += arg.key;
  }
  return out;
}

// The page's contract: every name, its argument keys in extraction order and
// which commands run inside the dispatcher.
TEST(CommandTable, NamesKeysAndRunModes) {
  // The map ignores the order of the rows, but the order of keys within a string counts, since
  // extraction reports the first key that fails.
  const std::map<std::string, std::string> expected = {
      {"spreadsheet_agent_turn", "tabId,batchId,prompt,workbookContext,priorBatchesContext"},
      {"spreadsheet_agent_stop", "batchId"},
      {"spreadsheet_tool_result", "toolUseId,content"},
      {"generate_session_title", "prompt,justification"},
      {"spreadsheet_session_list", "limit"},
      {"spreadsheet_session_upsert", "id,name,workbookPath"},
      {"spreadsheet_session_rename", "id,name"},
      {"spreadsheet_session_archive", "id"},
      {"spreadsheet_session_delete", "id"},
      {"spreadsheet_session_append_message", "sessionId,role,payload"},
      {"spreadsheet_session_get_messages", "sessionId"},
      {"spreadsheet_session_add_tokens", "sessionId,input,output,cacheRead,cacheCreation"},
      {"read_workbook_file", "path"},
      {"offer_workbook_file", "path"},
      {"write_workbook_file", "path,bytesB64"},
      {"list_recovery_snapshots", ""},
      {"delete_recovery_snapshot", "tabId"},
      {"read_change_log", "workbookPath"},
      {"append_change_batch", "workbookPath,batchJson"},
      {"vrko_get_setting", "key"},
      {"vrko_set_setting", "key,value"},
      {"vrko_get_model", "provider"},
      {"vrko_set_model", "provider,model"},
      {"check_for_updates", ""},
      {"install_update", ""},
      {"authenticate_user", "email,password"},
      {"openai_codex_login", ""},
      {"logout_user", ""},
      {"relaunch_app", ""},
      {"openai_codex_logout", ""},
      {"openai_codex_status", ""},
  };
  std::map<std::string, std::string> actual;
  std::set<std::string> synchronous;
  for (const auto& spec : command_table()) {
    actual[std::string(spec.name)] = keys_of(spec);
    if (spec.mode == RunMode::Synchronous) synchronous.insert(std::string(spec.name));
    EXPECT_EQ(spec.answers, spec.name != "relaunch_app") << spec.name;
    // Compares addresses, so the lookup must return this very row and not a copy or another row of
    // the same name.
    EXPECT_EQ(find_command(spec.name), &spec);
  }
  // Rows that share a name would merge into one entry of the map, so the size is checked
  // separately.
  EXPECT_EQ(command_table().size(), 31u);
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(synchronous, (std::set<std::string>{"logout_user", "relaunch_app",
                                                "openai_codex_logout", "openai_codex_status"}));
  EXPECT_EQ(find_command("Vrko_get_setting"), nullptr);
  EXPECT_EQ(find_command("vrko_get_setting "), nullptr);
}

}  // namespace
}  // namespace tabrelle
