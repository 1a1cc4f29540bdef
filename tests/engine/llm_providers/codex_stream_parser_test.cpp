/*
 * Feeds server-sent event text to CodexStreamParser and checks both its result and the events its
 * callback delivers. parse_pieces returns the two together in an Outcome: it feeds pieces until
 * one fails, then calls finish unless told that the body goes on. Ending the stream, through
 * finish or reader_failed, is an error until response.completed has been handled and a success
 * after that. text_and_call_stream and kExpected form a pair that must agree for each line ending
 * and chunking tried.
 */
#include "engine/llm_providers/codex_stream_parser.h"

#include <gtest/gtest.h>

#include "stream_test_support.h"
#include "util/bounded_json.h"

namespace tabrelle::llm {
namespace {

using testing::codex_event;
using testing::Recorder;
using testing::split_cycling;

std::string text_and_call_stream(const std::string& line_end) {
  // Swaps the line feeds around a payload for the line ending under test. JSON escapes line feeds
  // inside strings, so the text of the deltas cannot be altered by this.
  auto ev = [&](const Json& payload) {
    std::string s = codex_event(payload);
    std::string out;
    for (char c : s) {
      if (c == '\n')
        out += line_end;
      else
        out.push_back(c);
    }
    return out;
  };
  std::string s;
  // A line starting with a colon is a comment in the event stream format. It must give no event,
  // even at the very start of the body.
  s += ": keep-alive comment" + line_end + line_end;
  s += ev({{"type", "response.created"}, {"response", {{"id", "resp_1"}}}});
  s += ev({{"type", "response.output_text.delta"}, {"delta", "Caf\xC3\xA9 "}});
  s += ev({{"type", "response.output_text.delta"}, {"delta", "\xF0\x9F\x98\x80"}});
  // The item has two ids: fc_1 links the later argument events to it, while call_1 is the one the
  // ToolUse event carries.
  s += ev(
      {{"type", "response.output_item.added"},
       {"item",
        {{"type", "function_call"}, {"id", "fc_1"}, {"call_id", "call_1"}, {"name", "set_cell"}}}});
  s += ev({{"type", "response.function_call_arguments.delta"},
           {"item_id", "fc_1"},
           {"delta", "{\"cell\":"}});
  s += ev({{"type", "response.function_call_arguments.delta"},
           {"item_id", "fc_1"},
           {"delta", "\"A1\"}"}});
  // This event brings no arguments of its own, so the two deltas are joined into {"cell":"A1"} and
  // parsed now.
  s += ev({{"type", "response.function_call_arguments.done"}, {"item_id", "fc_1"}});
  // Gives usage=900/40/512/0: input, output and cached input, then a cache creation count for
  // which this payload has no field. total_tokens does not appear in the event.
  s += ev({{"type", "response.completed"},
           {"response",
            {{"status", "completed"},
             {"usage",
              {{"input_tokens", 900},
               {"output_tokens", 40},
               {"input_tokens_details", {{"cached_tokens", 512}}},
               {"total_tokens", 940}}}}}});
  return s;
}

// The call shows up once, as a finished ToolUse; neither the added item nor its argument deltas
// give an event of their own.
const std::vector<std::string> kExpected = {
    "Started",
    "TextDelta{text=\"Caf\xC3\xA9 \", index=0}",
    "TextDelta{text=\"\xF0\x9F\x98\x80\", index=0}",
    "ToolUse{id=call_1, name=set_cell, input={\"cell\":\"A1\"}, index=0}",
    "Completed{stop_reason=completed, usage=900/40/512/0}",
};

// Keeps the events next to the result, so a test can check what was delivered before a failure.
struct Outcome {
  StreamResult result;
  std::vector<std::string> events;
};

// `body_ends`: whether the body ends after the pieces (an answer must then have
// completed) or the test only looks at the events read so far.
Outcome parse_pieces(const std::vector<std::string>& pieces, bool body_ends = true) {
  Recorder recorder;
  CodexStreamParser parser(recorder.callback());
  for (const auto& p : pieces) {
    if (auto r = parser.feed(p); !r) return {r, recorder.described()};
  }
  // The empty braces stand for success. Calling finish here would turn each stream without
  // response.completed into a failure.
  if (!body_ends) return {{}, recorder.described()};
  // Braced initializers are evaluated from left to right, so finish can still deliver an event
  // before the list is taken. With the two swapped, an event ended only by the end of the body
  // would be missing.
  return {parser.finish(), recorder.described()};
}

TEST(CodexStreamParserTest, SameEventsForEveryLineEndingAndChunking) {
  // With one-byte pieces, a \r\n pair arrives in two feeds and must still count as one line
  // ending; taken separately, the \n would look like the blank line that ends an event. A lone \r
  // has to end a line as well.
  for (const std::string line_end : {"\n", "\r\n", "\r"}) {
    const std::string stream = text_and_call_stream(line_end);
    for (const auto& sizes : std::vector<std::vector<std::size_t>>{
             {stream.size()}, {1}, {2}, {3, 7, 1}, {17}, {1, 1, 40}}) {
      auto outcome = parse_pieces(split_cycling(stream, sizes));
      ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
      EXPECT_EQ(outcome.events, kExpected)
          << "line end size " << line_end.size() << ", piece " << sizes[0];
    }
  }
}

// A body that ends after "response.completed" without the closing blank line
// is a complete answer; one cut inside that line is not.
TEST(CodexStreamParserTest, TheEndOfTheBodyEndsTheLastEvent) {
  const std::string whole = text_and_call_stream("\n");
  // Two bytes are the whole blank-line ending only because this stream uses "\n"; with "\r\n" it
  // would take four.
  const std::string before_end = whole.substr(0, whole.size() - 2);
  const std::string incomplete =
      "OpenAI Codex stream interrupted: the stream ended before response.completed";
  // Cutting three bytes removes the closing brace of the last payload, so the completion cannot be
  // read. The error is then the one for an incomplete answer, not one about malformed JSON. An
  // empty error text means the answer must count as complete.
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  } cases[] = {
      {"one line feed", before_end + "\n", ""},
      {"nothing", before_end, ""},
      {"cut inside the last line", before_end.substr(0, before_end.size() - 3), incomplete},
  };
  for (const auto& c : cases) {
    for (const auto& pieces : {std::vector<std::string>{c.body}, split_cycling(c.body, {1})}) {
      auto outcome = parse_pieces(pieces);
      if (c.error.empty()) {
        ASSERT_TRUE(outcome.result.has_value()) << c.name << ": " << outcome.result.error();
        EXPECT_EQ(outcome.events, kExpected) << c.name;
      } else {
        ASSERT_FALSE(outcome.result.has_value()) << c.name;
        EXPECT_EQ(outcome.result.error(), c.error) << c.name;
      }
    }
  }
}

TEST(CodexStreamParserTest, EventTable) {
  // The deltas and the done event refer to this item by its id, fc. They have an effect only once
  // it is registered: when the item lacks a call_id or is not a function call, they are ignored.
  const std::string added = codex_event(
      {{"type", "response.output_item.added"},
       {"item", {{"type", "function_call"}, {"id", "fc"}, {"call_id", "c1"}, {"name", "done"}}}});
  auto delta = [](const std::string& piece) {
    return codex_event(
        {{"type", "response.function_call_arguments.delta"}, {"item_id", "fc"}, {"delta", piece}});
  };
  // extra is merged into the payload, so an empty object gives a done event without an arguments
  // key.
  auto done = [](const Json& extra) {
    Json payload{{"type", "response.function_call_arguments.done"}, {"item_id", "fc"}};
    payload.update(extra);
    return codex_event(payload);
  };
  auto completed = [](const Json& response) {
    return codex_event({{"type", "response.completed"}, {"response", response}});
  };
  // Usage is read as a whole or not at all. 5000000000 does not fit in 32 bits, so the valid
  // output count of 3 is lost with it and the result is 0/0/0/0. A null count has the same effect,
  // whereas null input_tokens_details only leaves the cached count at 0. Given as an array, [7, 8,
  // [2]] is read by position as input, output and cached.
  struct Case {
    const char* name;
    // Arguments in the done event win over the deltas: {"a":1} was streamed, yet {"b":2} is
    // delivered. Blank arguments count as an empty object without an error, while {"b":NaN} gives
    // an empty object together with the reason, as NaN is not JSON.
    std::string stream;
    // When a response has neither stop_reason nor status, the stop reason falls back to completed.
    std::vector<std::string> events;
  } cases[] = {
      {"done without arguments uses the pieces",
       added + delta("{\"a\":") + delta("1}") + done(Json::object()),
       {"ToolUse{id=c1, name=done, input={\"a\":1}, index=0}"}},
      {"done with arguments ignores the pieces",
       added + delta("{\"a\":1}") + done({{"arguments", "{\"b\":2}"}}),
       {"ToolUse{id=c1, name=done, input={\"b\":2}, index=0}"}},
      {"arguments that are not JSON give an empty object and say why",
       added + done({{"arguments", "{\"b\":NaN}"}}),
       {"ToolUse{id=c1, name=done, input={}, index=0, input_error=" +
        parse_json_within_depth("{\"b\":NaN}", 64).error().message + "}"}},
      {"whitespace arguments give an empty object",
       added + done({{"arguments", "  "}}),
       {"ToolUse{id=c1, name=done, input={}, index=0}"}},
      {"an item without call_id registers nothing",
       codex_event({{"type", "response.output_item.added"},
                    {"item", {{"type", "function_call"}, {"id", "fc"}, {"name", "done"}}}}) +
           delta("{}") + done(Json::object()),
       {}},
      {"non-function items are ignored",
       codex_event({{"type", "response.output_item.added"},
                    {"item", {{"type", "message"}, {"id", "fc"}, {"call_id", "c1"}}}}) +
           done(Json::object()),
       {}},
      {"completed without usage or status",
       completed(Json::object()),
       {"Completed{stop_reason=completed, usage=0/0/0/0}"}},
      {"stop_reason wins over status",
       completed({{"stop_reason", "max_output_tokens"}, {"status", "incomplete"}}),
       {"Completed{stop_reason=max_output_tokens, usage=0/0/0/0}"}},
      {"a count beyond 32 bits makes the whole usage unreadable",
       completed({{"usage", {{"input_tokens", 5000000000LL}, {"output_tokens", 3}}}}),
       {"Completed{stop_reason=completed, usage=0/0/0/0}"}},
      {"null count is unreadable too, null details are none",
       completed({{"usage", {{"input_tokens", nullptr}}}}) +
           completed({{"usage", {{"input_tokens", 1}, {"input_tokens_details", nullptr}}}}),
       {"Completed{stop_reason=completed, usage=0/0/0/0}",
        "Completed{stop_reason=completed, usage=1/0/0/0}"}},
      {"usage given as an array",
       completed({{"usage", Json::array({7, 8, Json::array({2})})}}),
       {"Completed{stop_reason=completed, usage=7/8/2/0}"}},
      {"completed without a response object",
       codex_event({{"type", "response.completed"}}),
       {"Completed{stop_reason=completed, usage=0/0/0/0}"}},
      {"text delta that is not a text is skipped",
       codex_event({{"type", "response.output_text.delta"}, {"delta", 5}}) + "data: nope\n\n",
       {}},
  };
  for (const auto& c : cases) {
    // A second response.completed is not suppressed: the case that sends two expects two Completed
    // events.
    auto outcome = parse_pieces({c.stream}, false);
    ASSERT_TRUE(outcome.result.has_value()) << c.name << ": " << outcome.result.error();
    EXPECT_EQ(outcome.events, c.events) << c.name;
  }
}

TEST(CodexStreamParserTest, FailureEventsFailTheCall) {
  // The message is found in the error inside response, in an error object at the top level, or
  // directly in the payload. If there is none, a fixed sentence takes its place. The code is not
  // included in the error text.
  struct Case {
    Json payload;
    const char* error;
  } cases[] = {
      {{{"type", "response.failed"},
        {"response",
         {{"status", "failed"},
          {"error", {{"code", "server_error"}, {"message", "The model crashed"}}}}}},
       "OpenAI Codex stream failure: The model crashed"},
      {{{"type", "response.failed"}, {"error", {{"message", "top-level message"}}}},
       "OpenAI Codex stream failure: top-level message"},
      {{{"type", "response.failed"}, {"response", {{"status", "failed"}}}},
       "OpenAI Codex stream failure: OpenAI Codex returned a failed response"},
      {{{"type", "response.error"}, {"error", {{"message", "bad"}}}},
       "OpenAI Codex stream failure: bad"},
      {{{"type", "error"}, {"code", "rate_limit_exceeded"}, {"message", "Slow down"}},
       "OpenAI Codex stream failure: Slow down"},
  };
  for (const auto& c : cases) {
    // A text delta follows the failure in the same feed; that only Started is recorded shows that
    // handling stopped at the failure.
    auto outcome =
        parse_pieces({codex_event({{"type", "response.created"}}) + codex_event(c.payload) +
                      codex_event({{"type", "response.output_text.delta"}, {"delta", "late"}})});
    ASSERT_FALSE(outcome.result.has_value()) << c.payload.dump();
    EXPECT_EQ(outcome.result.error(), c.error);
    EXPECT_EQ(outcome.events, std::vector<std::string>{"Started"});
  }
}

TEST(CodexStreamParserTest, BrokenStreamFailsUnlessTheAnswerCompleted) {
  {
    Recorder recorder;
    CodexStreamParser parser(recorder.callback());
    ASSERT_TRUE(
        parser.feed(codex_event({{"type", "response.output_text.delta"}, {"delta", "half"}})));
    // reader_failed is called in place of finish when reading the body breaks off, and its text
    // becomes the end of the error. The delta delivered before it is not taken back.
    auto result = parser.reader_failed("operation timed out");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "OpenAI Codex stream interrupted: operation timed out");
    EXPECT_EQ(recorder.events.size(), 1u);
  }
  {
    Recorder recorder;
    CodexStreamParser parser(recorder.callback());
    // Once the answer is complete, a broken connection costs nothing, so the same call reports
    // success.
    ASSERT_TRUE(parser.feed(codex_event({{"type", "response.completed"}})));
    EXPECT_TRUE(parser.reader_failed("connection reset").has_value());
  }
  {
    // Unlike the Claude parser, which puts a replacement character in place of a bad byte, this
    // one fails the call. Only the start of the error is compared, which leaves the detail after
    // it open.
    auto outcome = parse_pieces({codex_event({{"type", "response.created"}}), "data: \xFF\n\n"});
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_TRUE(
        outcome.result.error().starts_with("OpenAI Codex stream interrupted: invalid utf-8"))
        << outcome.result.error();
  }
  {
    // Bytes that are not UTF-8 after the completion, in the same piece as it
    // or in a later one: the completed answer stands either way.
    const std::string stream = codex_event({{"type", "response.created"}}) +
                               codex_event({{"type", "response.completed"}}) + "data: \xFF\n\n";
    for (const auto& pieces :
         {std::vector<std::string>{stream}, split_cycling(stream, std::vector<std::size_t>{1})}) {
      // finish runs here too, so it must also report success despite the bytes that follow the
      // completion.
      auto outcome = parse_pieces(pieces);
      EXPECT_TRUE(outcome.result.has_value()) << pieces.size() << " pieces";
      EXPECT_EQ(outcome.events, (std::vector<std::string>{
                                    "Started", "Completed{stop_reason=completed, usage=0/0/0/0}"}))
          << pieces.size() << " pieces";
    }
  }
  {
    // A clean end without completion is an incomplete answer too.
    auto outcome = parse_pieces({codex_event({{"type", "response.created"}})});
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(),
              "OpenAI Codex stream interrupted: the stream ended before response.completed");
    EXPECT_EQ(outcome.events, std::vector<std::string>{"Started"});
  }
}

}  // namespace
}  // namespace tabrelle::llm
