// A whole batch end to end: the spreadsheet_agent_turn command with a
// credential from the settings, the real streaming clients against fake
// provider servers on 127.0.0.1, a page that answers tool results through the
// real command (on time, late, never), and a fake web server for fetch_web.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "configuration/settings_store.h"
#include "configuration/test_database.h"
#include "engine/llm_providers/claude_request.h"
#include "engine/llm_providers/openai_codex_request.h"
#include "engine/spreadsheet_agent/agent_run.h"
#include "engine/spreadsheet_agent/agent_test_support.h"
#include "engine/spreadsheet_agent/registries.h"
#include "engine/web_fetcher/address_policy.h"
#include "engine/web_fetcher/local_server.h"
#include "main/command_bodies.h"
#include "util/base64.h"

namespace tabrelle::agent {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

std::string sse(const Json& payload) {
  return "event: " + payload["type"].get<std::string>() + "\ndata: " + dump_compact(payload) +
         "\n\n";
}

// Messages-API stream of one answer: text blocks and tool-use blocks in order.
struct ClaudeAnswer {
  std::vector<Json> blocks;  // {"text": ...} or {"id","name","input"}
  std::string stop_reason;
  std::uint32_t input_tokens;
  std::uint32_t output_tokens;

  std::string stream() const {
    std::string out = sse({{"type", "message_start"},
                           {"message",
                            {{"id", "msg_1"},
                             {"type", "message"},
                             {"role", "assistant"},
                             {"content", Json::array()},
                             {"usage",
                              {{"input_tokens", input_tokens},
                               {"output_tokens", 1},
                               {"cache_read_input_tokens", 3},
                               {"cache_creation_input_tokens", 4}}}}}});
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const Json& b = blocks[i];
      if (b.contains("text")) {
        out += sse({{"type", "content_block_start"},
                    {"index", i},
                    {"content_block", {{"type", "text"}, {"text", ""}}}});
        std::string text = b["text"];
        std::size_t half = text.size() / 2;
        for (auto piece : {text.substr(0, half), text.substr(half)}) {
          out += sse({{"type", "content_block_delta"},
                      {"index", i},
                      {"delta", {{"type", "text_delta"}, {"text", piece}}}});
        }
      } else {
        out += sse({{"type", "content_block_start"},
                    {"index", i},
                    {"content_block",
                     {{"type", "tool_use"},
                      {"id", b["id"]},
                      {"name", b["name"]},
                      {"input", Json::object()}}}});
        std::string json = dump_compact(b["input"]);
        std::size_t half = json.size() / 2;
        for (auto piece : {json.substr(0, half), json.substr(half)}) {
          out += sse({{"type", "content_block_delta"},
                      {"index", i},
                      {"delta", {{"type", "input_json_delta"}, {"partial_json", piece}}}});
        }
      }
      out += sse({{"type", "content_block_stop"}, {"index", i}});
    }
    out += sse({{"type", "message_delta"},
                {"delta", {{"stop_reason", stop_reason}, {"stop_sequence", nullptr}}},
                {"usage", {{"output_tokens", output_tokens}}}});
    out += sse({{"type", "message_stop"}});
    return out;
  }
};

// A local server answering POSTs to `path` with one scripted stream per call;
// records the request bodies.
class FakeProvider {
 public:
  FakeProvider(const std::string& path, std::vector<std::string> streams)
      : streams_(std::move(streams)), server_([&](httplib::Server& s) {
          s.Post(path, [this](const httplib::Request& req, httplib::Response& res) {
            std::size_t n;
            {
              std::lock_guard lock(mutex_);
              bodies_.push_back(Json::parse(req.body));
              n = bodies_.size() - 1;
            }
            if (n >= streams_.size()) {
              res.status = 500;
              res.set_content(R"({"error":{"message":"script exhausted"}})", "application/json");
              return;
            }
            res.set_content(streams_[n], "text/event-stream");
          });
        }) {}
  std::string base() const { return server_.base(); }
  std::vector<Json> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }

 private:
  std::vector<std::string> streams_;
  std::mutex mutex_;
  std::vector<Json> bodies_;
  tabrelle::testing::LocalServer server_;
};

// A web site with one filing page for fetch_web.
class FakeWebSite : public tabrelle::testing::LocalServer {
 public:
  FakeWebSite()
      : LocalServer([](httplib::Server& s) {
          s.Get("/filing", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><title>Annual report</title><body><p>Revenue was 7,839 in 2025 and "
                "6,512 in 2024, as reported.</p></body></html>",
                "text/html");
          });
        }) {}
};

class AgentBatchEndToEnd : public tabrelle::testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    web::allow_loopback_for_tests(true);
    testing::set_wait_unit(20ms);  // a 25 s wait lasts 500 ms here
  }
  void TearDown() override {
    web::allow_loopback_for_tests(false);
    testing::set_wait_unit(1000ms);
    llm::set_claude_api_base_for_tests("");
    llm::set_chatgpt_base_for_tests("");
  }
};

TEST_F(AgentBatchEndToEnd, ClaudeBatchWithAnswersOnTimeLateAndNever) {
  FakeWebSite site;
  Json set_range_input = {{"sheet", "Sheet1"}, {"top_left", "B1"}, {"values", {{1, 2}, {3, 4}}}};
  ClaudeAnswer first{
      {Json{{"text", "I'll add the cells."}},
       Json{{"id", "toolu_1"},
            {"name", "set_cell"},
            {"input", {{"sheet", "Sheet1"}, {"cell", "A3"}, {"formula", "=A1+A2"}}}},
       Json{{"id", "toolu_2"},
            {"name", "read_range"},
            {"input", {{"sheet", "Sheet1"}, {"range", "A1:A3"}}}},
       Json{{"id", "toolu_3"}, {"name", "set_range"}, {"input", set_range_input}},
       Json{{"id", "toolu_4"},
            {"name", "set_format"},
            {"input", {{"sheet", "Sheet1"}, {"range", "A3"}, {"format", {{"bold", true}}}}}},
       Json{
           {"id", "toolu_5"}, {"name", "fetch_web"}, {"input", {{"urls", {site.url("/filing")}}}}}},
      "tool_use",
      100,
      40};
  ClaudeAnswer second{
      {Json{{"text", "Done."}},
       Json{{"id", "toolu_6"}, {"name", "done"}, {"input", {{"justification", "Added A3."}}}}},
      "tool_use",
      300,
      20};
  FakeProvider provider("/v1/messages", {first.stream(), second.stream()});
  llm::set_claude_api_base_for_tests(provider.base());

  FakePage page;
  page.set_state(&state_);
  page.on_event([&](const Json& e) {
    if (e["kind"] != "tool_call") return;
    std::string id = e["tool_use_id"];
    if (id == "toolu_1")
      page.answer_later(id, R"({"cells":[{"cell":"A3","formula":"=A1+A2","value":12}]})", 0ms);
    if (id == "toolu_2") page.answer_later(id, R"({"late":true})", 1500ms);  // after its wait
    if (id == "toolu_4") page.answer_later(id, R"({"cells":[]})", 0ms);      // not awaited
    // toolu_3 is never answered.
  });

  ASSERT_TRUE(write_setting(state_, "api_choice", "claude"));
  ASSERT_TRUE(write_setting(state_, "api_key_claude", "sk-ant-test"));
  page.set_state(&state_);
  CommandArgs args;
  args.set("tabId", std::string("tab-7"));
  args.set("batchId", std::string("e2e-claude"));
  args.set("prompt", std::string("Add A1 and A2 in A3 and look up revenue"));
  args.set("workbookContext", Json{{"path", "untitled-1"}, {"sheets", Json::array()}});
  args.set("priorBatchesContext", std::monostate{});
  auto answer = commands::spreadsheet_agent_turn(page, args);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(page.wait_finished(20s));
  page.join();

  // Events: started, the streamed text and tool calls in order, one done.
  std::vector<std::string> summary;
  for (const Json& e : page.payloads()) {
    EXPECT_EQ(e["tab_id"], "tab-7");
    EXPECT_EQ(e["batch_id"], "e2e-claude");
    std::string kind = e["kind"];
    summary.push_back(kind == "tool_call" ? "tool_call:" + e["name"].get<std::string>() : kind);
  }
  EXPECT_EQ(summary,
            (std::vector<std::string>{"started", "text_delta", "text_delta", "tool_call:set_cell",
                                      "tool_call:read_range", "tool_call:set_range",
                                      "tool_call:set_format", "tool_call:fetch_web", "text_delta",
                                      "text_delta", "tool_call:done", "done"}));
  Json done = page.payloads().back();
  EXPECT_EQ(done["stop_reason"], "tool_use");
  EXPECT_EQ(done["input_tokens"], 400);
  EXPECT_EQ(done["output_tokens"], 60);
  EXPECT_EQ(done["cache_read_tokens"], 6);
  EXPECT_EQ(done["cache_creation_tokens"], 8);

  // The conversation sent on the second call.
  auto bodies = provider.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["tools"].size(), 25u);
  const Json& messages = bodies[1]["messages"];
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(messages[0]["content"][0]["text"].get<std::string>().ends_with(
      "Workbook: untitled-1\n\n# User request\nAdd A1 and A2 in A3 and look up revenue"));
  EXPECT_EQ(messages[1]["role"], "assistant");
  const Json& blocks = messages[1]["content"];
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(dump_compact(blocks[0]), R"({"text":"I'll add the cells.","type":"text"})");
  EXPECT_EQ(blocks[3]["input"], set_range_input);
  EXPECT_EQ(blocks[5]["name"], "fetch_web");

  EXPECT_EQ(messages[2]["role"], "user");
  const Json& results = messages[2]["content"];
  ASSERT_EQ(results.size(), 5u);
  std::vector<std::string> contents;
  for (const Json& r : results) {
    EXPECT_EQ(r["type"], "tool_result");
    contents.push_back(r["content"]);
  }
  EXPECT_EQ(contents[0], R"({"cells":[{"cell":"A3","formula":"=A1+A2","value":12}]})");
  EXPECT_EQ(contents[1], "ok");  // answered late
  EXPECT_EQ(contents[2], "ok");  // never answered
  EXPECT_EQ(contents[3], "ok");  // unawaited
  Json fetched = Json::parse(contents[4]);
  EXPECT_EQ(fetched["fetched"], 1);
  EXPECT_EQ(fetched["requested"], 1);
  EXPECT_NE(fetched["content"].get<std::string>().find("Title: Annual report"), std::string::npos);
  EXPECT_NE(fetched["content"].get<std::string>().find("Revenue was 7,839"), std::string::npos);

  EXPECT_FALSE(testing::batch_registered("e2e-claude"));
}

std::string codex_access_token() {
  Json payload{{"https://api.openai.com/auth", {{"chatgpt_account_id", "acct-1"}}},
               {"exp", 4102444800}};
  return base64::encode_url_no_pad(std::string(R"({"alg":"RS256","typ":"JWT"})")) + "." +
         base64::encode_url_no_pad(dump_compact(payload)) + ".c2ln";
}

TEST_F(AgentBatchEndToEnd, CodexBatch) {
  auto codex = [](const Json& payload) { return sse(payload); };
  std::string first = codex({{"type", "response.created"}, {"response", {{"id", "resp_1"}}}}) +
                      codex({{"type", "response.output_text.delta"}, {"delta", "Writing."}}) +
                      codex({{"type", "response.output_item.added"},
                             {"item",
                              {{"type", "function_call"},
                               {"id", "fc_1"},
                               {"call_id", "call_1"},
                               {"name", "set_cell"}}}}) +
                      codex({{"type", "response.function_call_arguments.done"},
                             {"item_id", "fc_1"},
                             {"arguments", R"({"sheet":"Sheet1","cell":"A3","value":12})"}}) +
                      codex({{"type", "response.completed"},
                             {"response",
                              {{"status", "completed"},
                               {"usage",
                                {{"input_tokens", 50},
                                 {"output_tokens", 5},
                                 {"input_tokens_details", {{"cached_tokens", 10}}}}}}}});
  std::string second =
      codex({{"type", "response.created"}, {"response", {{"id", "resp_2"}}}}) +
      codex({{"type", "response.output_item.added"},
             {"item",
              {{"type", "function_call"},
               {"id", "fc_2"},
               {"call_id", "call_2"},
               {"name", "done"}}}}) +
      codex({{"type", "response.function_call_arguments.done"},
             {"item_id", "fc_2"},
             {"arguments", R"({"justification":"A3 set."})"}}) +
      codex({{"type", "response.completed"},
             {"response",
              {{"status", "completed"}, {"usage", {{"input_tokens", 70}, {"output_tokens", 3}}}}}});
  FakeProvider provider("/backend-api/codex/responses", {first, second});
  llm::set_chatgpt_base_for_tests(provider.base());

  FakePage page;
  page.on_event([&](const Json& e) {
    if (e["kind"] == "tool_call" && e["name"] == "set_cell")
      page.answer_later(e["tool_use_id"], R"({"cells":[{"cell":"A3","value":12}]})", 0ms);
  });
  AgentRun run = make_run(page, "e2e-codex");
  run.provider = llm::LlmProvider::Codex;
  run.credential = codex_access_token();
  agent_task(std::move(run));
  page.join();

  EXPECT_EQ(page.kinds(),
            (std::vector<std::string>{"started", "text_delta", "tool_call", "tool_call", "done"}));
  Json done = page.payloads().back();
  EXPECT_EQ(done["stop_reason"], "completed");
  EXPECT_EQ(done["input_tokens"], 120);
  EXPECT_EQ(done["cache_read_tokens"], 10);
  auto bodies = provider.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["prompt_cache_key"], "tab-1");
  // The second request carries the call and its output in Responses form.
  std::string input = dump_compact(bodies[1]["input"]);
  EXPECT_NE(input.find(R"("call_id":"call_1")"), std::string::npos) << input;
  EXPECT_NE(input.find(R"(\"cell\":\"A3\",\"value\":12)"), std::string::npos) << input;
}

}  // namespace
}  // namespace tabrelle::agent
