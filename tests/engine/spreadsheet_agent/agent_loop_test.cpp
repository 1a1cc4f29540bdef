#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "engine/spreadsheet_agent/agent_run.h"
#include "engine/spreadsheet_agent/agent_test_support.h"
#include "engine/spreadsheet_agent/registries.h"
#include "engine/spreadsheet_agent/turn_collector.h"

namespace tabrelle::agent {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

class AgentLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::set_wait_unit(10ms);  // one "second" of tool waits lasts 10 ms
    testing::set_provider_call(provider.as_call());
  }
  void TearDown() override {
    testing::set_provider_call(nullptr);
    testing::set_wait_unit(1000ms);
  }
  void run(const std::string& batch_id) { agent_task(make_run(page, batch_id)); }

  FakePage page;
  ScriptedProvider provider;
};

llm::ToolUse tool(std::string id, std::string name, Json input = Json::object(),
                  std::uint32_t index = 0) {
  return {std::move(id), std::move(name), std::move(input), index, {}};
}

TEST(ToolWait, Formula) {
  auto rows = [](int r, int c) {
    Json values = Json::array();
    for (int i = 0; i < r; ++i) values.push_back(Json(std::vector<int>(c, 1)));
    return Json{{"values", values}};
  };
  struct Case {
    const char* name;
    Json input;
    std::uint32_t seconds;
  };
  const std::vector<Case> cases = {
      {"set_range", rows(10, 200), 90},
      {"set_range", rows(20, 20), 45},
      {"set_range", rows(1, 19), 25},
      {"set_range", Json{{"values", std::vector<int>(100, 1)}}, 30},
      {"set_range", rows(200, 200), 90},
      {"set_range", Json{{"values", Json::array()}}, 25},
      {"set_range", Json::object(), 25},
      {"set_range", Json{{"values", "A1"}}, 25},
      {"set_cell", rows(20, 20), 25},
      {"read_range", Json::object(), 25},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_wait_seconds(c.name, c.input), c.seconds) << c.input;
}

TEST(AssistantMessage, BlockOrder) {
  struct Case {
    const char* label;
    std::vector<llm::StreamEvent> events;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"codex: all index 0, tool uses first",
       {llm::TextDelta{"Hel", 0}, tool("a", "set_cell", {{"x", 1}}), llm::TextDelta{"lo", 0},
        tool("b", "done")},
       R"([{"id":"a","input":{"x":1},"name":"set_cell","type":"tool_use"},{"id":"b","input":{},"name":"done","type":"tool_use"},{"text":"Hello","type":"text"}])"},
      {"claude: by index",
       {llm::TextDelta{"first", 0}, tool("a", "set_cell", Json::object(), 1),
        llm::TextDelta{"second", 2}},
       R"([{"text":"first","type":"text"},{"id":"a","input":{},"name":"set_cell","type":"tool_use"},{"text":"second","type":"text"}])"},
      {"empty text left out",
       {llm::TextDelta{"", 0}, tool("a", "set_format", Json::object(), 1)},
       R"([{"id":"a","input":{},"name":"set_format","type":"tool_use"}])"},
  };
  for (const auto& c : cases) {
    tabrelle::testing::FakeApp app;
    auto collector = std::make_shared<TurnCollector>();
    StreamEventHandler handler(app, "t", "b", collector);
    for (const auto& e : c.events) handler(e);
    auto message = build_assistant_message(*collector);
    EXPECT_EQ(message.role, "assistant");
    EXPECT_EQ(dump_compact(message.content), c.content) << c.label;
    remove_pending_tool_results({"a", "b"});
  }
}

TEST(StreamCallback, RelaysEverythingAndOpensSlotsOnlyForAwaitedTools) {
  tabrelle::testing::FakeApp app;
  auto collector = std::make_shared<TurnCollector>();
  StreamEventHandler handler(app, "t", "b", collector);
  handler(llm::Started{});
  handler(llm::ToolUseStarted{0, std::nullopt, std::nullopt});
  handler(llm::TextDelta{"", 0});
  for (auto [id, name] : std::vector<std::pair<std::string, std::string>>{{"cb-1", "set_cell"},
                                                                          {"cb-2", "read_range"},
                                                                          {"cb-3", "invented"},
                                                                          {"cb-4", "set_format"},
                                                                          {"cb-5", "fetch_web"},
                                                                          {"cb-6", "done"}}) {
    handler(tool(id, name));
  }
  handler(completed("tool_use", 1, 2));
  handler(completed("end_turn", 3, 4));

  auto events = app.events();
  ASSERT_EQ(events.size(), 7u);  // one text_delta, six tool_calls
  EXPECT_EQ(events[0].second, R"({"kind":"text_delta","tab_id":"t","batch_id":"b","delta":""})");
  auto pending = collector->pending_results.take();
  std::vector<std::string> slots;
  for (const auto& [id, rx] : pending) slots.push_back(id);
  EXPECT_EQ(slots, (std::vector<std::string>{"cb-1", "cb-2", "cb-3"}));
  EXPECT_EQ(collector->stop_reason.copy(), "end_turn");
  EXPECT_EQ(collector->input_tokens.copy(), 3u);
  EXPECT_EQ(collector->tool_calls.copy().size(), 6u);
  EXPECT_TRUE(collector->text_by_index.copy()[0].empty());
  remove_pending_tool_results(slots);
}

TEST(StreamCallback, PoisonedCellsSkipTheirWritesButEventsStillGo) {
  tabrelle::testing::FakeApp app;
  auto collector = std::make_shared<TurnCollector>();
  collector->pending_results.poison();
  collector->tool_calls.poison();
  StreamEventHandler handler(app, "t", "b", collector);
  handler(tool("poison-1", "set_cell"));
  EXPECT_EQ(app.events().size(), 1u);
  EXPECT_TRUE(collector->tool_calls.copy().empty());
  EXPECT_TRUE(collector->pending_results.take().empty());
  // The slot's receiver was dropped: the page's answer finds a closed channel.
  remove_pending_tool_results({"poison-1"});
}

TEST(StreamCallback, RepeatedToolIdKeepsOnlyTheNewerSlot) {
  tabrelle::testing::FakeApp app;
  auto collector = std::make_shared<TurnCollector>();
  StreamEventHandler handler(app, "t", "b", collector);
  handler(tool("dup-1", "set_cell", {{"n", 1}}));
  handler(tool("dup-1", "set_cell", {{"n", 2}}));
  auto pending = collector->pending_results.take();
  ASSERT_EQ(pending.size(), 1u);
  deliver_tool_result("dup-1", "answer");
  EXPECT_EQ(pending.at("dup-1").wait_for(0ms).value, "answer");
  EXPECT_EQ(collector->tool_calls.copy().size(), 2u);
}

TEST_F(AgentLoopTest, TurnWithoutCompletionGoesOnWhenItHasToolCalls) {
  provider.turns = {
      ScriptedProvider::events({tool("nc-1", "set_format")}),
      ScriptedProvider::events({llm::TextDelta{"All set.", 0}, completed("end_turn", 3, 1)}),
  };
  run("loop-no-completion");
  EXPECT_EQ(provider.seen.size(), 2u);
  auto last = page.payloads().back();
  EXPECT_EQ(last["stop_reason"], "end_turn");
  EXPECT_EQ(last["input_tokens"], 3);
}

TEST_F(AgentLoopTest, StopBeforeTheFirstTurnMakesNoProviderCall) {
  auto run_state = make_run(page, "loop-stop-early");
  request_batch_stop("loop-stop-early");
  request_batch_stop("loop-stop-early");
  agent_task(std::move(run_state));
  EXPECT_TRUE(provider.seen.empty());
  auto payloads = page.payloads();
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0]["kind"], "started");
  EXPECT_EQ(
      dump_compact(payloads[1]),
      R"({"batch_id":"loop-stop-early","cache_creation_tokens":0,"cache_read_tokens":0,"input_tokens":0,"kind":"done","output_tokens":0,"stop_reason":"stopped","tab_id":"tab-1"})");
  EXPECT_FALSE(testing::batch_registered("loop-stop-early"));
}

TEST_F(AgentLoopTest, EndingsOfARun) {
  struct Case {
    const char* label;
    std::vector<llm::StreamEvent> events;
    std::string stop_reason;
  };
  const std::vector<Case> cases = {
      {"text only", {llm::TextDelta{"hi", 0}, completed("max_tokens")}, "max_tokens"},
      {"done with other calls",
       {tool("e1", "set_cell"), tool("e2", "fetch_web", {{"urls", {"http://x"}}}),
        tool("e3", "done"), completed("tool_use")},
       "tool_use"},
      {"end_turn with calls", {tool("e4", "set_cell"), completed("end_turn")}, "end_turn"},
      {"no completion", {llm::TextDelta{"x", 0}}, ""},
  };
  // A tool wait here would last 25 s, far beyond the limit below: a run that
  // waits for the unanswered set_cell calls fails instead of passing slowly.
  testing::set_wait_unit(1000ms);
  for (const auto& c : cases) {
    ScriptedProvider script;
    script.turns = {ScriptedProvider::events(c.events)};
    testing::set_provider_call(script.as_call());
    FakePage p;
    auto started = std::chrono::steady_clock::now();
    agent_task(make_run(p, "loop-end"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << c.label << ": nothing waited";
    auto payloads = p.payloads();
    ASSERT_FALSE(payloads.empty());
    EXPECT_EQ(payloads.back()["kind"], "done") << c.label;
    EXPECT_EQ(payloads.back()["stop_reason"], c.stop_reason) << c.label;
    EXPECT_EQ(script.seen.size(), 1u) << c.label;
    remove_pending_tool_results({"e1", "e4"});
  }
}

TEST_F(AgentLoopTest, ProviderErrorEndsWithOneErrorEvent) {
  provider.turns = {[](const llm::StreamCallback& cb) -> llm::StreamResult {
    cb(llm::TextDelta{"partial", 0});
    return std::unexpected(std::string("Claude API error 529: overloaded"));
  }};
  run("loop-error");
  EXPECT_EQ(page.kinds(), (std::vector<std::string>{"started", "text_delta", "error"}));
  EXPECT_EQ(page.payloads().back()["message"], "Claude API error 529: overloaded");
  EXPECT_FALSE(testing::batch_registered("loop-error"));
}

TEST_F(AgentLoopTest, AThrowInsideTheRunBecomesTheOneFinalEvent) {
  provider.turns = {
      [](const llm::StreamCallback&) -> llm::StreamResult { throw std::runtime_error("boom"); }};
  run("loop-throw");
  EXPECT_EQ(page.kinds(), (std::vector<std::string>{"started", "error"}));
  EXPECT_EQ(page.payloads().back()["message"], "Agent error: boom");
  EXPECT_FALSE(testing::batch_registered("loop-throw"));
}

TEST_F(AgentLoopTest, ToolResultsOnTimeLateNeverAndUnawaited) {
  // The page answers w-1 at once (during the stream), w-2 within its wait,
  // w-3 only after its wait ended, never w-4; set_format is not waited for.
  page.on_event([&](const Json& e) {
    if (e["kind"] != "tool_call") return;
    std::string id = e["tool_use_id"];
    if (id == "w-1") answer_tool_call(id, R"({"cells":[]})");
    if (id == "w-2") page.answer_later(id, "second", 50ms);
    if (id == "w-3") page.answer_later(id, "too late", 600ms);
    if (id == "w-5") page.answer_later(id, "format answer", 0ms);
  });
  provider.turns = {
      ScriptedProvider::events({llm::TextDelta{"Working", 0}, tool("w-1", "set_cell"),
                                tool("w-2", "read_range"), tool("w-3", "set_range"),
                                tool("w-4", "invented_tool"), tool("w-5", "set_format"),
                                completed("tool_use", 100, 20)}),
      ScriptedProvider::events(
          {tool("w-6", "done", {{"justification", "ok"}}), completed("tool_use", 5, 1)}),
  };
  run("loop-waits");  // waits are 25 "seconds" of 10 ms each
  page.join();
  ASSERT_EQ(provider.seen.size(), 2u);
  const auto& second = provider.seen[1];
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1].role, "assistant");
  EXPECT_EQ(second[2].role, "user");
  EXPECT_EQ(dump_compact(second[2].content),
            R"([{"content":"{\"cells\":[]}","tool_use_id":"w-1","type":"tool_result"},)"
            R"({"content":"second","tool_use_id":"w-2","type":"tool_result"},)"
            R"({"content":"ok","tool_use_id":"w-3","type":"tool_result"},)"
            R"({"content":"ok","tool_use_id":"w-4","type":"tool_result"},)"
            R"({"content":"ok","tool_use_id":"w-5","type":"tool_result"}])");
  auto last = page.payloads().back();
  EXPECT_EQ(last["kind"], "done");
  EXPECT_EQ(last["input_tokens"], 105);
  EXPECT_EQ(last["output_tokens"], 21);
  EXPECT_EQ(last["cache_read_tokens"], 2);
  for (const char* id : {"w-1", "w-2", "w-3", "w-4", "w-5"})
    EXPECT_FALSE(testing::tool_result_slot_registered(id)) << id;
}

TEST_F(AgentLoopTest, StructuralCallsThePageWillRefuseAreRefusedAtOnce) {
  provider.turns = {
      ScriptedProvider::events(
          {tool("s-1", "insert_rows", {{"sheet", "Sheet1"}, {"before", 1}, {"count", 1e9}}),
           tool("s-2", "create_sheet", {{"name", "Totals"}}),
           tool("s-3", "rename_sheet", {{"old_name", "Sheet1"}, {"new_name", "totals"}}),
           completed("tool_use", 1, 1)}),
      ScriptedProvider::events({tool("s-4", "done"), completed("tool_use", 1, 1)}),
  };
  AgentRun batch = make_run(page, "loop-refusals");
  batch.sheet_names = {"Sheet1"};
  agent_task(std::move(batch));
  ASSERT_EQ(provider.seen.size(), 2u);
  const Json results = provider.seen[1][2].content;
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]["content"],
            R"({"error":"insert_rows: 1000000000 rows in one call; at most 500 per call"})");
  EXPECT_EQ(results[1]["content"], "ok");
  EXPECT_EQ(results[2]["content"],
            R"({"error":"rename_sheet: a sheet named \"Totals\" already exists; sheet names must )"
            R"(differ in more than letter case"})");
}

TEST_F(AgentLoopTest, InputsTooLargeOrUnreadableAreAnsweredWithTheReasonAndShown) {
  // A value of 10 MiB froze the page; an input that is not JSON (NaN) once
  // ended the batch with nothing in the chat. Neither reaches the page; the
  // model is told why and the batch goes on.
  provider.turns = {
      ScriptedProvider::events(
          {tool("h-1", "set_cell",
                {{"sheet", "Sheet1"}, {"cell", "A1"}, {"value", std::string(10 << 20, 'x')}}),
           llm::ToolUse{"h-2", "set_cell", Json::object(), 1, "syntax error at NaN"},
           completed("tool_use", 1, 1)}),
      ScriptedProvider::events({tool("h-3", "done"), completed("tool_use", 1, 1)}),
  };
  run("loop-hostile-inputs");
  ASSERT_EQ(provider.seen.size(), 2u);
  const Json results = provider.seen[1][2].content;
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["content"],
            "{\"error\":\"set_cell: a text of 10485760 characters; at most 32767 per text, as "
            "much as a cell holds (split long text over several cells)\"}");
  EXPECT_NE(results[1]["content"].get<std::string>().find(
                "the tool input is not valid JSON (syntax error at NaN)"),
            std::string::npos);
  // The conversation keeps an empty input in place of the refused one.
  EXPECT_EQ(provider.seen[1][1].content[0]["input"], Json::object());
  // The chat hears of each refusal with the words the model got, in the order of the calls.
  std::vector<Json> shown;
  for (const Json& e : page.payloads()) {
    EXPECT_FALSE(e["kind"] == "tool_call" && e["tool_use_id"] != "h-3") << e.dump();
    if (e["kind"] == "tool_refused") shown.push_back(e);
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]["tool_use_id"], "h-1");
  EXPECT_EQ(shown[0]["name"], "set_cell");
  EXPECT_EQ(Json({{"error", shown[0]["reason"]}}).dump(), results[0]["content"]);
  EXPECT_EQ(shown[1]["tool_use_id"], "h-2");
  EXPECT_EQ(Json({{"error", shown[1]["reason"]}}).dump(), results[1]["content"]);
  EXPECT_EQ(page.payloads().back()["kind"], "done");
}

TEST_F(AgentLoopTest, StopDuringATurnTakesEffectBeforeTheNextCall) {
  provider.turns = {[&](const llm::StreamCallback& cb) -> llm::StreamResult {
    cb(tool("s-1", "set_format"));
    cb(completed("tool_use", 7, 3));
    request_batch_stop("loop-stop-mid");
    return {};
  }};
  run("loop-stop-mid");
  EXPECT_EQ(provider.seen.size(), 1u);
  auto last = page.payloads().back();
  EXPECT_EQ(last["stop_reason"], "stopped");
  EXPECT_EQ(last["input_tokens"], 7);
}

TEST_F(AgentLoopTest, StopDuringTheAnswerRelaysNothingMoreAndEndsStopped) {
  // The provider keeps streaming after the stop, as a request that has not
  // noticed yet would, then fails as a cancelled request does.
  provider.turns = {[&](const llm::StreamCallback& cb) -> llm::StreamResult {
    cb(llm::TextDelta{"before ", 0});
    cb(tool("s-1", "set_format", Json::object(), 1));
    request_batch_stop("loop-stop-stream");
    cb(llm::TextDelta{"after", 0});
    cb(tool("s-2", "set_format", Json::object(), 2));
    return std::unexpected(std::string("stream read failed: the request was cancelled"));
  }};
  run("loop-stop-stream");
  std::vector<std::string> kinds;
  for (const Json& p : page.payloads()) kinds.push_back(p["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"started", "text_delta", "tool_call", "done"}));
  EXPECT_EQ(page.payloads().back()["stop_reason"], "stopped");
  EXPECT_EQ(provider.seen.size(), 1u);
}

TEST_F(AgentLoopTest, StopWhileWaitingForThePageEndsTheWaitAtOnce) {
  testing::set_wait_unit(1000ms);  // an unanswered set_cell would hold the run for 25 s
  provider.turns = {ScriptedProvider::events({tool("c-1", "set_cell"), completed("tool_use")})};
  std::jthread stopper;
  page.on_event([&](const Json& event) {
    if (event["kind"] == "tool_call")
      stopper = std::jthread([] {
        std::this_thread::sleep_for(100ms);
        request_batch_stop("loop-stop-wait");
      });
  });
  const auto start = std::chrono::steady_clock::now();
  run("loop-stop-wait");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(page.payloads().back()["stop_reason"], "stopped");
  EXPECT_EQ(provider.seen.size(), 1u);
}

TEST_F(AgentLoopTest, FortyFiveCallsAtMost) {
  for (int i = 0; i < 50; ++i) {
    provider.turns.push_back(
        ScriptedProvider::events({tool(fmt::format("m-{}", i), "set_format"),
                                  completed(i == 44 ? "last" : "tool_use", 1, 1)}));
  }
  run("loop-max");
  EXPECT_EQ(provider.seen.size(), 45u);
  EXPECT_EQ(provider.seen.back().size(), 1u + 2 * 44);
  auto last = page.payloads().back();
  EXPECT_EQ(last["kind"], "done");
  EXPECT_EQ(last["stop_reason"], "last");
  EXPECT_EQ(last["input_tokens"], 45);
}

TEST_F(AgentLoopTest, TokenTotalsWrapAt32Bits) {
  provider.turns = {
      ScriptedProvider::events({tool("t-1", "set_format"), completed("tool_use", 4294967295u, 0)}),
      ScriptedProvider::events({completed("end_turn", 2, 0)}),
  };
  run("loop-wrap");
  EXPECT_EQ(page.payloads().back()["input_tokens"], 1);
}

}  // namespace
}  // namespace tabrelle::agent
