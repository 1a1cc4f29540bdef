// Both streaming clients against a fake server on 127.0.0.1 speaking each
// service's wire format: one contract fixture over both, then each client's
// request bytes and error texts.
#include <gtest/gtest.h>

#include "engine/llm_providers/claude_client.h"
#include "engine/llm_providers/claude_request.h"
#include "engine/llm_providers/openai_codex_client.h"
#include "engine/llm_providers/openai_codex_request.h"
#include "engine/provider_config/provider_config.h"
#include "stream_test_support.h"
#include "util/scripted_http_server.h"

namespace tabrelle::llm {
namespace {

using tabrelle::testing::ScriptedHttpServer;
using tabrelle::testing::ScriptStep;
using testing::access_token_for;
using testing::claude_event;
using testing::codex_event;
using testing::Recorder;

const std::string kSseHead =
    ScriptedHttpServer::head(200, "OK", "Content-Type: text/event-stream\r\n");

// What one abstract answer looks like on each service's wire.
struct ClientKind {
  const char* name;
  std::string (*text_only)();
  std::string (*text_and_tool)();
  std::string (*cut_before_end)();
  std::string (*tool_with_input)(const std::string& input_json);
  StreamResult (*call)(const std::string& base, Recorder& recorder);
  std::uint32_t tool_index;  // the index the client reports for the tool call
  bool reports_block_starts;
  const char* cut_error;          // the failure of a body that ends before its end event
  const char* read_error_prefix;  // how a failed read of the body is reported
};

// A tool-use block with its input in one piece.
std::string claude_tool_block(int index, const std::string& input_json) {
  return claude_event(
             {{"type", "content_block_start"},
              {"index", index},
              {"content_block", {{"type", "tool_use"}, {"id", "call_9"}, {"name", "set_cell"}}}}) +
         claude_event({{"type", "content_block_delta"},
                       {"index", index},
                       {"delta", {{"type", "input_json_delta"}, {"partial_json", input_json}}}}) +
         claude_event({{"type", "content_block_stop"}, {"index", index}});
}
std::string claude_text_only() {
  return claude_event(
             {{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 11}}}}}}) +
         claude_event({{"type", "content_block_start"},
                       {"index", 0},
                       {"content_block", {{"type", "text"}}}}) +
         claude_event({{"type", "content_block_delta"},
                       {"index", 0},
                       {"delta", {{"type", "text_delta"}, {"text", "Hel"}}}}) +
         claude_event({{"type", "content_block_delta"},
                       {"index", 0},
                       {"delta", {{"type", "text_delta"}, {"text", "lo"}}}}) +
         claude_event({{"type", "content_block_stop"}, {"index", 0}}) +
         claude_event({{"type", "message_delta"},
                       {"delta", {{"stop_reason", "end_turn"}}},
                       {"usage", {{"output_tokens", 2}}}}) +
         claude_event({{"type", "message_stop"}});
}
std::string claude_text_and_tool() {
  return claude_event(
             {{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 11}}}}}}) +
         claude_event({{"type", "content_block_start"},
                       {"index", 0},
                       {"content_block", {{"type", "text"}}}}) +
         claude_event({{"type", "content_block_delta"},
                       {"index", 0},
                       {"delta", {{"type", "text_delta"}, {"text", "Hello"}}}}) +
         claude_event({{"type", "content_block_stop"}, {"index", 0}}) +
         claude_tool_block(1, "{\"cell\":\"A1\"}") +
         claude_event({{"type", "message_delta"},
                       {"delta", {{"stop_reason", "tool_use"}}},
                       {"usage", {{"output_tokens", 2}}}}) +
         claude_event({{"type", "message_stop"}});
}
std::string claude_cut() {
  return claude_event({{"type", "message_start"}, {"message", Json::object()}}) +
         claude_event({{"type", "content_block_delta"},
                       {"index", 0},
                       {"delta", {{"type", "text_delta"}, {"text", "Hello"}}}});
}
std::string claude_tool_with_input(const std::string& input_json) {
  return claude_event({{"type", "message_start"}, {"message", Json::object()}}) +
         claude_tool_block(0, input_json) + claude_event({{"type", "message_stop"}});
}
StreamResult claude_call(const std::string& base, Recorder& recorder) {
  set_claude_api_base_for_tests(base);
  auto result = stream_claude_messages(recorder.callback(), {{"user", "hi"}}, {},
                                       "sk-ant-api03-key", "system", 4096);
  set_claude_api_base_for_tests("");
  return result;
}

std::string codex_completed(const char* status) {
  return codex_event(
      {{"type", "response.completed"},
       {"response",
        {{"status", status}, {"usage", {{"input_tokens", 11}, {"output_tokens", 2}}}}}});
}
std::string codex_text_only() {
  return codex_event({{"type", "response.created"}}) +
         codex_event({{"type", "response.output_text.delta"}, {"delta", "Hel"}}) +
         codex_event({{"type", "response.output_text.delta"}, {"delta", "lo"}}) +
         codex_completed("end_turn");
}
// A function call announced and then completed with its whole arguments text.
std::string codex_function_call(const std::string& arguments) {
  return codex_event({{"type", "response.output_item.added"},
                      {"item",
                       {{"type", "function_call"},
                        {"id", "fc"},
                        {"call_id", "call_9"},
                        {"name", "set_cell"}}}}) +
         codex_event({{"type", "response.function_call_arguments.done"},
                      {"item_id", "fc"},
                      {"arguments", arguments}});
}
std::string codex_text_and_tool() {
  return codex_event({{"type", "response.created"}}) +
         codex_event({{"type", "response.output_text.delta"}, {"delta", "Hello"}}) +
         codex_function_call("{\"cell\":\"A1\"}") + codex_completed("tool_use");
}
std::string codex_cut() {
  return codex_event({{"type", "response.created"}}) +
         codex_event({{"type", "response.output_text.delta"}, {"delta", "Hello"}});
}
std::string codex_tool_with_input(const std::string& input_json) {
  return codex_event({{"type", "response.created"}}) + codex_function_call(input_json) +
         codex_completed("tool_use");
}
StreamResult codex_call(const std::string& base, Recorder& recorder) {
  set_chatgpt_base_for_tests(base);
  auto result = stream_codex_responses(recorder.callback(), {{"user", "hi"}}, {},
                                       access_token_for("acct-1"), "system", "tab-1", 4096);
  set_chatgpt_base_for_tests("");
  return result;
}

const ClientKind kClaude{"claude",
                         claude_text_only,
                         claude_text_and_tool,
                         claude_cut,
                         claude_tool_with_input,
                         claude_call,
                         1,
                         true,
                         "Claude stream ended before the answer was complete (no message_stop)",
                         "stream read failed: "};
const ClientKind kCodex{
    "codex",
    codex_text_only,
    codex_text_and_tool,
    codex_cut,
    codex_tool_with_input,
    codex_call,
    0,
    false,
    "OpenAI Codex stream interrupted: the stream ended before response.completed",
    "OpenAI Codex stream interrupted: "};

class StreamContractTest : public ::testing::TestWithParam<ClientKind> {
 protected:
  // The events without ToolUseStarted, which only one client reports.
  static std::vector<std::string> common(const Recorder& recorder) {
    std::vector<std::string> out;
    for (const auto& e : recorder.events)
      if (!std::holds_alternative<ToolUseStarted>(e)) out.push_back(describe(e));
    return out;
  }
};

TEST_P(StreamContractTest, TextOnlyAnswer) {
  const ClientKind& kind = GetParam();
  // Every byte in a piece of its own, so no event relies on arriving whole.
  std::vector<ScriptStep> script{{kSseHead}};
  for (char c : kind.text_only()) script.push_back({std::string(1, c)});
  ScriptedHttpServer server(script);
  Recorder recorder;
  auto result = kind.call(server.base_url(), recorder);
  ASSERT_TRUE(result.has_value()) << result.error();
  auto events = common(recorder);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "Started");
  EXPECT_EQ(events[1], "TextDelta{text=\"Hel\", index=0}");
  EXPECT_EQ(events[2], "TextDelta{text=\"lo\", index=0}");
  EXPECT_EQ(events[3], "Completed{stop_reason=end_turn, usage=11/2/0/0}");
}

TEST_P(StreamContractTest, TextAndToolAnswer) {
  const ClientKind& kind = GetParam();
  ScriptedHttpServer server({{kSseHead + kind.text_and_tool()}});
  Recorder recorder;
  ASSERT_TRUE(kind.call(server.base_url(), recorder).has_value());
  EXPECT_EQ(common(recorder),
            (std::vector<std::string>{
                "Started", "TextDelta{text=\"Hello\", index=0}",
                "ToolUse{id=call_9, name=set_cell, input={\"cell\":\"A1\"}, index=" +
                    std::to_string(kind.tool_index) + "}",
                "Completed{stop_reason=tool_use, usage=11/2/0/0}"}));
  std::size_t starts = 0;
  for (const auto& e : recorder.events) starts += std::holds_alternative<ToolUseStarted>(e);
  EXPECT_EQ(starts, kind.reports_block_starts ? 2u : 0u);
}

// A body that ends cleanly before the answer's end event is an incomplete answer,
// not a successful one; the events read before stay delivered.
TEST_P(StreamContractTest, StreamClosedBeforeItsEndFailsTheCall) {
  const ClientKind& kind = GetParam();
  ScriptedHttpServer server({{kSseHead + kind.cut_before_end()}});
  Recorder recorder;
  auto result = kind.call(server.base_url(), recorder);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kind.cut_error);
  auto events = common(recorder);
  EXPECT_EQ(events, (std::vector<std::string>{"Started", "TextDelta{text=\"Hello\", index=0}"}));
}

// Every line ending the event-stream format allows, a byte-order mark, and a
// body cut before its end event, through each client over the wire.
TEST_P(StreamContractTest, FramingTable) {
  const ClientKind& kind = GetParam();
  const auto with_line_ends = [](const std::string& lf_stream, std::vector<std::string> ends) {
    std::string out;
    std::size_t n = 0;
    for (char c : lf_stream) {
      if (c == '\n')
        out += ends[n++ % ends.size()];
      else
        out += c;
    }
    return out;
  };
  const std::string lf = kind.text_only();
  struct Case {
    const char* name;
    std::string body;
    bool completes;
  };
  const Case cases[] = {
      {"LF", lf, true},
      {"CRLF", with_line_ends(lf, {"\r\n"}), true},
      {"CR", with_line_ends(lf, {"\r"}), true},
      {"mixed", with_line_ends(lf, {"\r\n", "\n", "\r", "\r\n", "\r"}), true},
      {"byte-order mark", "\xEF\xBB\xBF" + with_line_ends(lf, {"\r\n"}), true},
      {"cut before the end event", with_line_ends(kind.cut_before_end(), {"\r\n"}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces of 7 bytes split CRLF pairs and characters across reads.
    std::vector<ScriptStep> script{{kSseHead}};
    for (std::size_t i = 0; i < c.body.size(); i += 7) script.push_back({c.body.substr(i, 7)});
    ScriptedHttpServer server(script);
    Recorder recorder;
    auto result = kind.call(server.base_url(), recorder);
    auto events = common(recorder);
    if (c.completes) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(events,
                (std::vector<std::string>{"Started", "TextDelta{text=\"Hel\", index=0}",
                                          "TextDelta{text=\"lo\", index=0}",
                                          "Completed{stop_reason=end_turn, usage=11/2/0/0}"}));
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), kind.cut_error);
      EXPECT_EQ(events,
                (std::vector<std::string>{"Started", "TextDelta{text=\"Hello\", index=0}"}));
    }
  }
}

// Hostile answers fail the call with a clear error instead of crashing or
// growing without bound: a tool input nested far deeper than any real one, and
// an event line that never ends.
TEST_P(StreamContractTest, DeepToolInputAndEndlessLineFailTheCall) {
  const ClientKind& kind = GetParam();
  const std::string deep_input = std::string(75'000, '[') + std::string(75'000, ']');
  {
    ScriptedHttpServer server({{kSseHead + kind.tool_with_input(deep_input)}});
    Recorder recorder;
    auto result = kind.call(server.base_url(), recorder);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "Tool input of set_cell (id call_9) refused: JSON nests deeper than 64 levels");
    for (const auto& e : recorder.events) EXPECT_FALSE(std::holds_alternative<ToolUse>(e));
  }
  {
    const std::string endless = "data: {\"type\":\"" + std::string(17 * 1024 * 1024, 'x');
    ScriptedHttpServer server({{kSseHead + kind.cut_before_end() + endless}});
    Recorder recorder;
    auto result = kind.call(server.base_url(), recorder);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              std::string(kind.read_error_prefix) + "server-sent event larger than 16777216 bytes");
    EXPECT_EQ(common(recorder),
              (std::vector<std::string>{"Started", "TextDelta{text=\"Hello\", index=0}"}));
  }
}

TEST_P(StreamContractTest, FailedRequestGivesAnErrorAndNoEvent) {
  const ClientKind& kind = GetParam();
  ScriptedHttpServer server(
      {{ScriptedHttpServer::head(500, "Internal Server Error") + "{\"error\":\"boom\"}"}});
  Recorder recorder;
  auto result = kind.call(server.base_url(), recorder);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("{\"error\":\"boom\"}"), std::string::npos) << result.error();
  EXPECT_TRUE(recorder.events.empty());
}

TEST_P(StreamContractTest, AnErrorAnswerEchoingTheCredentialDoesNotCarryIt) {
  const ClientKind& kind = GetParam();
  // The credential each client's call sends.
  const std::string credential =
      std::string(kind.name) == "codex" ? access_token_for("acct-1") : "sk-ant-api03-key";
  ScriptedHttpServer server({{ScriptedHttpServer::head(401, "Unauthorized") +
                              R"({"error":"bad credential )" + credential + R"("})"}});
  Recorder recorder;
  auto result = kind.call(server.base_url(), recorder);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("bad credential [redacted]"), std::string::npos) << result.error();
  EXPECT_EQ(result.error().find(credential), std::string::npos) << result.error();
}

TEST_P(StreamContractTest, BodyReadErrorAfterDeliveredEventsFailsTheCall) {
  const ClientKind& kind = GetParam();
  // A chunked body whose second chunk header is not hexadecimal: the transport
  // fails mid-answer, after the first events were delivered.
  const std::string first = kind.cut_before_end();
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", first.size());
  ScriptedHttpServer server({{ScriptedHttpServer::head(200, "OK",
                                                       "Content-Type: text/event-stream\r\n"
                                                       "Transfer-Encoding: chunked\r\n") +
                              size + first + "\r\n"},
                             {"zz\r\nbroken\r\n", std::chrono::milliseconds(50)}});
  Recorder recorder;
  auto result = kind.call(server.base_url(), recorder);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with(kind.read_error_prefix)) << result.error();
  EXPECT_EQ(common(recorder),
            (std::vector<std::string>{"Started", "TextDelta{text=\"Hello\", index=0}"}));
}

INSTANTIATE_TEST_SUITE_P(BothClients, StreamContractTest, ::testing::Values(kClaude, kCodex),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Claude request --------------------------------------------------------

std::vector<std::string> lines_from(const ScriptedHttpServer& server,
                                    std::initializer_list<const char*> names) {
  std::vector<std::string> out;
  for (const auto& line : server.last_header_lines())
    for (const char* name : names)
      if (line.starts_with(std::string(name) + ":")) out.push_back(line);
  return out;
}

TEST(ClaudeClientTest, RequestBodyAndHeadersWithApiKey) {
  ScriptedHttpServer server({{kSseHead + claude_event({{"type", "message_stop"}})}});
  set_claude_api_base_for_tests(server.base_url());
  provider_config::set_model_for_provider("claude", "claude-test-model");
  Recorder recorder;
  std::vector<ChatMessage> messages{
      {"user", Json::array({Json{{"type", "text"}, {"text", "Fill A1"}}})},
      {"assistant", Json::array({Json{{"type", "tool_use"},
                                      {"id", "t1"},
                                      {"name", "set_cell"},
                                      {"input", {{"cell", "A1"}}}}})}};
  std::vector<Json> tools{
      {{"name", "set_cell"}, {"description", "Set"}, {"input_schema", {{"type", "object"}}}}};
  auto result = stream_claude_messages(recorder.callback(), messages, tools, "  sk-ant-api03-abc\n",
                                       "Be brief.", 4096);
  provider_config::set_model_for_provider("claude", "");
  set_claude_api_base_for_tests("");
  ASSERT_TRUE(result.has_value()) << result.error();

  EXPECT_EQ(
      server.last_body(),
      R"({"model":"claude-test-model","max_tokens":4096,"messages":[)"
      R"({"role":"user","content":[{"text":"Fill A1","type":"text"}]},)"
      R"({"role":"assistant","content":[{"id":"t1","input":{"cell":"A1"},"name":"set_cell","type":"tool_use"}]}],)"
      R"("system":[{"type":"text","text":"Be brief.","cache_control":{"type":"ephemeral"}}],)"
      R"("tools":[{"description":"Set","input_schema":{"type":"object"},"name":"set_cell"},)"
      R"({"max_uses":5,"name":"web_search","type":"web_search_20250305"}],"stream":true})");
  EXPECT_TRUE(server.requests().at(0).starts_with("POST /v1/messages HTTP/1.1"));
  EXPECT_EQ(
      lines_from(server, {"Content-Type", "Accept", "anthropic-version", "x-api-key",
                          "Authorization", "anthropic-beta"}),
      (std::vector<std::string>{"Content-Type: application/json", "Accept: text/event-stream",
                                "anthropic-version: 2023-06-01", "x-api-key: sk-ant-api03-abc"}));
}

TEST(ClaudeClientTest, SubscriptionTokenWithWhitespaceGetsBearerAndIdentityBlock) {
  ScriptedHttpServer server({{kSseHead + claude_event({{"type", "message_stop"}})}});
  set_claude_api_base_for_tests(server.base_url());
  Recorder recorder;
  auto result =
      stream_claude_messages(recorder.callback(), {}, {}, " sk-ant-oat01-\nabc def ", "", 10);
  set_claude_api_base_for_tests("");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(
      server.last_body(),
      R"({"model":"claude-sonnet-4-6","max_tokens":10,"messages":[],)"
      R"("system":[{"type":"text","text":"You are Claude Code, Anthropic's official CLI for Claude."}],)"
      R"("tools":[{"max_uses":5,"name":"web_search","type":"web_search_20250305"}],"stream":true})");
  EXPECT_EQ(lines_from(server, {"x-api-key", "Authorization", "anthropic-beta"}),
            (std::vector<std::string>{"Authorization: Bearer sk-ant-oat01-abcdef",
                                      "anthropic-beta: oauth-2025-04-20"}));
}

TEST(ClaudeClientTest, SystemBlocksTable) {
  auto texts = [](const std::optional<std::vector<SystemBlock>>& blocks) {
    std::vector<std::string> out;
    if (!blocks) return out;
    for (const auto& b : *blocks) out.push_back(b.text + (b.cache_control ? " [cached]" : ""));
    return out;
  };
  const std::string identity(kClaudeIdentitySentence);
  EXPECT_EQ(texts(claude_system_blocks("P", true)),
            (std::vector<std::string>{identity, "P [cached]"}));
  EXPECT_EQ(texts(claude_system_blocks("P", false)), (std::vector<std::string>{"P [cached]"}));
  EXPECT_EQ(texts(claude_system_blocks("", true)), (std::vector<std::string>{identity}));
  EXPECT_FALSE(claude_system_blocks("", false).has_value());
  EXPECT_EQ(kClaudeSubscriptionPrefix.size(), 13u);
  EXPECT_TRUE(is_subscription_token("sk-ant-\toat01-x"));
  EXPECT_FALSE(is_subscription_token("sk-ant-api03-x"));
}

TEST(ClaudeClientTest, ErrorTexts) {
  {
    ScriptedHttpServer server({{ScriptedHttpServer::head(429, "Whatever") +
                                R"({"type":"error","error":{"type":"rate_limit_error"}})"}});
    Recorder recorder;
    auto result = claude_call(server.base_url(), recorder);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(
        result.error(),
        R"(Claude API error 429 Too Many Requests: {"type":"error","error":{"type":"rate_limit_error"}})");
  }
  {
    std::uint16_t port;
    {
      ScriptedHttpServer gone(std::vector<ScriptStep>{});
      port = gone.port();
    }
    Recorder recorder;
    auto result = claude_call("http://127.0.0.1:" + std::to_string(port), recorder);
    ASSERT_FALSE(result.has_value());
    // The person reads what to do first; the transport's words stay for a report.
    EXPECT_TRUE(
        result.error().starts_with("The model service could not be reached. Check your "
                                   "internet connection"))
        << result.error();
    EXPECT_NE(result.error().find("Details: Failed to send streaming request to Claude API: "),
              std::string::npos)
        << result.error();
  }
  {
    // A mid-answer error event fails the call.
    ScriptedHttpServer server(
        {{kSseHead + claude_event({{"type", "message_start"}}) +
          claude_event({{"type", "error"},
                        {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}})}});
    Recorder recorder;
    auto result = claude_call(server.base_url(), recorder);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Claude API stream error (overloaded_error): Overloaded");
  }
}

// ---- Codex request ---------------------------------------------------------

TEST(CodexClientTest, RequestBodyAndHeaders) {
  ScriptedHttpServer server({{kSseHead + codex_event({{"type", "response.completed"}})}});
  set_chatgpt_base_for_tests(server.base_url());
  provider_config::set_reasoning_effort(" HIGH ");
  const std::string token = access_token_for("acct-42");
  std::vector<ChatMessage> messages{
      {"user", Json::array({Json{{"type", "text"}, {"text", "Fill A1"}}})},
      {"assistant", Json::array({Json{{"type", "text"}, {"text", "Sure"}},
                                 Json{{"type", "tool_use"},
                                      {"id", "t1"},
                                      {"name", "set_cell"},
                                      {"input", {{"cell", "A1"}}}},
                                 Json{{"type", "tool_use"}, {"id", "t2"}, {"name", "done"}}})},
      {"user", Json::array({Json{{"type", "tool_result"}, {"tool_use_id", "t1"}, {"content", "ok"}},
                            Json{{"type", "tool_result"},
                                 {"tool_use_id", "t2"},
                                 {"content", Json::array({1, "x"})}}})},
      {"assistant", "plain text"},
      {"user", Json::array({Json{{"type", "image"}, {"source", "s"}}})},
      {"user", 42}};
  std::vector<Json> tools{
      {{"name", "set_cell"}, {"description", "Set"}, {"input_schema", {{"type", "object"}}}},
      {{"name", "done"}, {"description", "End"}}};
  Recorder recorder;
  auto result =
      stream_codex_responses(recorder.callback(), messages, tools, token, "SYS", "tab-7", 4096);
  provider_config::set_reasoning_effort("");
  set_chatgpt_base_for_tests("");
  ASSERT_TRUE(result.has_value()) << result.error();

  EXPECT_EQ(
      server.last_body(),
      R"({"input":[)"
      R"({"content":[{"text":"Fill A1","type":"input_text"}],"role":"user","type":"message"},)"
      R"({"content":[{"text":"Sure","type":"output_text"}],"role":"assistant","type":"message"},)"
      R"({"arguments":"{\"cell\":\"A1\"}","call_id":"t1","name":"set_cell","type":"function_call"},)"
      R"({"arguments":"{}","call_id":"t2","name":"done","type":"function_call"},)"
      R"({"call_id":"t1","output":"ok","type":"function_call_output"},)"
      R"({"call_id":"t2","output":"[1,\"x\"]","type":"function_call_output"},)"
      R"({"content":[{"text":"plain text","type":"output_text"}],"role":"assistant","type":"message"},)"
      R"({"content":[{"text":"{\"source\":\"s\",\"type\":\"image\"}","type":"input_text"}],"role":"user","type":"message"}],)"
      R"("instructions":"SYS","model":"gpt-5.5","prompt_cache_key":"tab-7",)"
      R"("reasoning":{"effort":"high","summary":"auto"},"store":false,"stream":true,"tool_choice":"auto",)"
      R"("tools":[{"description":"Set","name":"set_cell","parameters":{"type":"object"},"strict":false,"type":"function"},)"
      R"({"description":"End","name":"done","parameters":{"properties":{},"type":"object"},"strict":false,"type":"function"}]})");
  EXPECT_TRUE(server.requests().at(0).starts_with("POST /backend-api/codex/responses HTTP/1.1"));
  EXPECT_EQ(
      lines_from(server, {"Authorization", "chatgpt-account-id", "originator", "User-Agent",
                          "Accept", "Content-Type", "OpenAI-Beta"}),
      (std::vector<std::string>{"Authorization: Bearer " + token, "chatgpt-account-id: acct-42",
                                "originator: wenmoth", "User-Agent: " + codex_user_agent(),
                                "Accept: text/event-stream", "Content-Type: application/json",
                                "OpenAI-Beta: responses=experimental"}));
  EXPECT_TRUE(codex_user_agent().starts_with("wenmoth/0.0.1 (linux; "));
}

TEST(CodexClientTest, ReasoningAndToolConversionTables) {
  struct Case {
    const char* stored;
    Json reasoning;
  } cases[] = {{"", Json()},  // reasoning_effort() turns this into "medium" before
               {"High", {{"effort", "high"}, {"summary", "auto"}}},
               {"NONE", Json()},
               {" default ", Json()},
               {" \t", Json()},
               {"medium", {{"effort", "medium"}, {"summary", "auto"}}}};
  for (const auto& c : cases) EXPECT_EQ(codex_reasoning(c.stored), c.reasoning) << c.stored;
  provider_config::set_reasoning_effort("");
  EXPECT_EQ(codex_reasoning(provider_config::reasoning_effort()),
            (Json{{"effort", "medium"}, {"summary", "auto"}}));

  EXPECT_EQ(codex_tool_from_definition({{"name", "a"}, {"parameters", {{"x", 1}}}}),
            (Json{{"description", nullptr},
                  {"name", "a"},
                  {"parameters", {{"x", 1}}},
                  {"strict", false},
                  {"type", "function"}}));
  EXPECT_EQ(
      codex_tool_from_definition(
          {{"name", "a"}, {"input_schema", nullptr}, {"parameters", {{"x", 1}}}})["parameters"],
      Json());
}

TEST(CodexClientTest, ErrorTexts) {
  struct Case {
    int status;
    const char* reason;
    const char* error;
  } cases[] = {
      {401, "Unauthorized",
       "ChatGPT subscription auth failed (401). Sign in again from Settings. Body: denied"},
      {403, "Forbidden",
       "ChatGPT subscription auth failed (403). Sign in again from Settings. Body: denied"},
      {500, "Internal Server Error", "OpenAI Codex error 500: denied"}};
  for (const auto& c : cases) {
    ScriptedHttpServer server({{ScriptedHttpServer::head(c.status, c.reason) + "denied"}});
    Recorder recorder;
    auto result = codex_call(server.base_url(), recorder);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }

  // A token without an account claim fails before any request is made.
  ScriptedHttpServer server({{kSseHead}});
  set_chatgpt_base_for_tests(server.base_url());
  Recorder recorder;
  auto result = stream_codex_responses(recorder.callback(), {}, {}, "not-a-jwt", "", "", 0);
  set_chatgpt_base_for_tests("");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "ChatGPT access token is not a valid JWT");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace tabrelle::llm
