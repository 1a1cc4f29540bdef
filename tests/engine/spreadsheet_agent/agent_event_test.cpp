#include "engine/spreadsheet_agent/agent_event.h"

#include <gtest/gtest.h>

#include "support/fake_app.h"

namespace tabrelle::agent {
namespace {

TEST(AgentEventPayload, KindFirstThenDeclaredFieldOrder) {
  struct Case {
    AgentEvent event;
    std::string wire;
  };
  const std::vector<Case> cases = {
      {{"t", "b", StartedEvent{}}, R"({"kind":"started","tab_id":"t","batch_id":"b"})"},
      {{"t", "b", TextDeltaEvent{""}},
       R"({"kind":"text_delta","tab_id":"t","batch_id":"b","delta":""})"},
      {{"t", "b", TextDeltaEvent{"a\n\"q\"\u00e9"}},
       "{\"kind\":\"text_delta\",\"tab_id\":\"t\",\"batch_id\":\"b\",\"delta\":"
       "\"a\\n\\\"q\\\"\u00e9\"}"},
      {{"t", "b", ToolCallEvent{"tu_1", "set_cell", Json{{"sheet", "S"}, {"cell", "A1"}}}},
       R"({"kind":"tool_call","tab_id":"t","batch_id":"b","tool_use_id":"tu_1","name":"set_cell","input":{"cell":"A1","sheet":"S"}})"},
      {{"t", "b", ToolRefusedEvent{"tu_2", "set_cell", "set_cell: a text of 40000 characters"}},
       R"({"kind":"tool_refused","tab_id":"t","batch_id":"b","tool_use_id":"tu_2","name":"set_cell","reason":"set_cell: a text of 40000 characters"})"},
      {{"t", "b", DoneEvent{"", {4294967295u, 2, 3, 4}}},
       R"({"kind":"done","tab_id":"t","batch_id":"b","stop_reason":"","input_tokens":4294967295,"output_tokens":2,"cache_read_tokens":3,"cache_creation_tokens":4})"},
      {{"t", "b", ErrorEvent{"Claude API error 500: boom"}},
       R"({"kind":"error","tab_id":"t","batch_id":"b","message":"Claude API error 500: boom"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(agent_event_payload(c.event), c.wire);
}

TEST(AgentEventLogForm, QuotesAndEscapes) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"line\nnext", R"("line\nnext")"},
      {"tab\tcr\r\"q\"\\", R"("tab\tcr\r\"q\"\\")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"caf\u00e9 \u2192", "\"caf\u00e9 \u2192\""},
      {"zw\u200bj", R"("zw\u{200b}j")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_for_log(c.in), c.out);
}

TEST(EmitAgentEvent, SendsOnTheAgentChannelAndSurvivesAFailedDelivery) {
  testing::FakeApp app;
  emit_agent_event(app, {"t", "b", StartedEvent{}});
  auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "spreadsheet:event");
  EXPECT_EQ(events[0].second, R"({"kind":"started","tab_id":"t","batch_id":"b"})");
  app.fail_emits("window gone");
  emit_agent_event(app, {"t", "b", ErrorEvent{"x"}});  // logged, dropped, no throw
  EXPECT_EQ(app.events().size(), 1u);
}

}  // namespace
}  // namespace tabrelle::agent
