// spreadsheet_agent_turn from the dispatcher's arguments to the batch's
// events: credential from the settings, the real Claude client against a fake
// streaming server, and the credential error that starts nothing.
#include <gtest/gtest.h>

#include "configuration/settings_store.h"
#include "configuration/test_database.h"
#include "engine/llm_providers/claude_request.h"
#include "engine/spreadsheet_agent/agent_test_support.h"
#include "engine/spreadsheet_agent/registries.h"
#include "engine/web_fetcher/local_server.h"
#include "main/command_args.h"
#include "main/command_table.h"
#include "main/task_runtime.h"

namespace tabrelle::agent {
namespace {

using namespace std::chrono_literals;
using testing_support::FakePage;

CommandArgs turn_args(const std::string& batch_id, Json prior) {
  Json payload = {{"tabId", "tab-9"},
                  {"batchId", batch_id},
                  {"prompt", "Add A1 and A2 in A3"},
                  {"workbookContext",
                   {{"path", "untitled-1a2b3c4d"},
                    {"sheets",
                     {{{"name", "Sheet1"},
                       {"row_count", 100},
                       {"column_count", 26},
                       {"cells_preview", "A1 = 5\nA2 = 7"}}}}}},
                  {"priorBatchesContext", prior}};
  const CommandSpec* spec = find_command("spreadsheet_agent_turn");
  auto args = extract_args(spec->name, spec->args, CommandPayload(payload));
  EXPECT_TRUE(args) << args.error();
  return std::move(*args);
}

std::string sse(const Json& payload) {
  return "event: " + payload["type"].get<std::string>() + "\ndata: " + dump_compact(payload) +
         "\n\n";
}

class AgentTurnCommand : public tabrelle::testing::DatabaseTest {
 protected:
  void TearDown() override { llm::set_claude_api_base_for_tests(""); }
};

TEST_F(AgentTurnCommand, StartsABatchWithTheTurnTextAndAnswersNull) {
  std::mutex mutex;
  std::vector<Json> bodies;
  tabrelle::testing::LocalServer provider([&](httplib::Server& s) {
    s.Post("/v1/messages", [&](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        bodies.push_back(Json::parse(req.body));
      }
      res.set_content(
          sse({{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 9}}}}}}) +
              sse({{"type", "content_block_start"},
                   {"index", 0},
                   {"content_block", {{"type", "text"}, {"text", ""}}}}) +
              sse({{"type", "content_block_delta"},
                   {"index", 0},
                   {"delta", {{"type", "text_delta"}, {"text", "Hello"}}}}) +
              sse({{"type", "content_block_stop"}, {"index", 0}}) +
              sse({{"type", "message_delta"},
                   {"delta", {{"stop_reason", "end_turn"}}},
                   {"usage", {{"output_tokens", 2}}}}) +
              sse({{"type", "message_stop"}}),
          "text/event-stream");
    });
  });
  llm::set_claude_api_base_for_tests(provider.base());
  ASSERT_TRUE(write_setting(state_, "api_choice", "claude"));
  ASSERT_TRUE(write_setting(state_, "api_key_claude", "sk-ant-test"));

  FakePage page;
  page.set_state(&state_);
  auto answer = commands::spreadsheet_agent_turn(page, turn_args("cmd-claude", "  \n"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "null");
  ASSERT_TRUE(page.wait_finished(20s));
  EXPECT_EQ(page.kinds(), (std::vector<std::string>{"started", "text_delta", "done"}));
  EXPECT_EQ(
      dump_compact(page.payloads().back()),
      R"({"batch_id":"cmd-claude","cache_creation_tokens":0,"cache_read_tokens":0,"input_tokens":9,"kind":"done","output_tokens":2,"stop_reason":"end_turn","tab_id":"tab-9"})");

  std::lock_guard lock(mutex);
  ASSERT_EQ(bodies.size(), 1u);
  std::string text = bodies[0]["messages"][0]["content"][0]["text"];
  EXPECT_TRUE(text.starts_with("Today is ")) << text;
  EXPECT_TRUE(text.ends_with(
      "\n\nWorkbook: untitled-1a2b3c4d\n\n## Sheet: Sheet1\nDimensions: 100 rows \u00d7 26 columns "
      "(0-indexed)\nCurrent cells:\nA1 = 5\nA2 = 7\n\n# User request\nAdd A1 and A2 in A3"))
      << text;
  EXPECT_EQ(bodies[0]["tools"].size(), 25u);
  EXPECT_EQ(bodies[0]["max_tokens"], 4096);
  EXPECT_NE(dump_compact(bodies[0]["system"]).find("web_search"), std::string::npos);
  tabrelle::wait_for_tasks(5s);
  EXPECT_FALSE(testing::batch_registered("cmd-claude"));
}

TEST_F(AgentTurnCommand, CredentialErrorStartsNothing) {
  ASSERT_TRUE(write_setting(state_, "api_choice", "claude"));
  FakePage page;
  page.set_state(&state_);
  auto answer = commands::spreadsheet_agent_turn(page, turn_args("cmd-no-key", nullptr));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Anthropic API key not configured. Add one in Settings.");
  EXPECT_TRUE(page.events().empty());
  EXPECT_FALSE(testing::batch_registered("cmd-no-key"));
}

}  // namespace
}  // namespace tabrelle::agent
