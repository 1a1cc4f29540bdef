/*
 * Feeds server-sent event text to ClaudeStreamParser and compares the events its callback
 * delivers, described as strings by Recorder, with expected lists. parse_pieces covers streams
 * that need no end of body: it feeds pieces to a fresh parser and never calls finish. The tests
 * about the end of the body and about error events drive the parser directly, because they need
 * finish or the events delivered before a failure. text_and_tool_stream and expected_text_and_tool
 * form a pair, so a change to one needs the matching change in the other.
 */
#include "engine/llm_providers/claude_stream_parser.h"

#include <gtest/gtest.h>

#include "stream_test_support.h"
#include "util/bounded_json.h"

namespace tabrelle::llm {
namespace {

using testing::claude_event;
using testing::describe_all;
using testing::Recorder;
using testing::split_cycling;

// A text block (with a character split over two deltas' bytes), a tool-use
// block whose input arrives in pieces, usage and stop reason.
std::string text_and_tool_stream() {
  std::string s;
  // The closing usage reads 120/55/30/7: input, output, cache read and cache creation. The output
  // count of 1 given here is replaced by the 55 in message_delta, while the other three carry over
  // because message_delta does not mention them.
  s += claude_event({{"type", "message_start"},
                     {"message",
                      {{"id", "msg_1"},
                       {"usage",
                        {{"input_tokens", 120},
                         {"cache_read_input_tokens", 30},
                         {"cache_creation_input_tokens", 7},
                         {"output_tokens", 1}}}}}});
  s += claude_event({{"type", "content_block_start"},
                     {"index", 0},
                     {"content_block", {{"type", "text"}, {"text", ""}}}});
  // A ping has no counterpart in the expected list: it must pass through without producing an
  // event or disturbing the open text block.
  s += "event: ping\ndata: {\"type\": \"ping\"}\n\n";
  s += claude_event({{"type", "content_block_delta"},
                     {"index", 0},
                     {"delta", {{"type", "text_delta"}, {"text", "Caf\xC3\xA9 "}}}});
  s += claude_event({{"type", "content_block_delta"},
                     {"index", 0},
                     {"delta", {{"type", "text_delta"}, {"text", "\xF0\x9F\x98\x80 done"}}}});
  s += claude_event({{"type", "content_block_stop"}, {"index", 0}});
  s += claude_event({{"type", "content_block_start"},
                     {"index", 1},
                     {"content_block",
                      {{"type", "tool_use"},
                       {"id", "toolu_1"},
                       {"name", "set_cell"},
                       {"input", Json::object()}}}});
  // The pieces break inside a string value and between a key and its colon, so none of them is
  // valid JSON alone. The input can be parsed only after they are joined, when the block stops.
  for (const char* piece :
       {"{\"sheet\": \"S\xC3\xA9", "et1\", \"cell\"", ": \"B2\", \"value\": 4}"})
    s += claude_event({{"type", "content_block_delta"},
                       {"index", 1},
                       {"delta", {{"type", "input_json_delta"}, {"partial_json", piece}}}});
  s += claude_event({{"type", "content_block_stop"}, {"index", 1}});
  s += claude_event({{"type", "message_delta"},
                     {"delta", {{"stop_reason", "tool_use"}, {"stop_sequence", nullptr}}},
                     {"usage", {{"output_tokens", 55}}}});
  s += claude_event({{"type", "message_stop"}});
  return s;
}

// The start of a text block is also reported as ToolUseStarted, but without id or name, so a
// receiver has to look at those before treating it as a tool call. The stop of the text block
// gives no event. The tool input is written with its keys in alphabetical order, which is why cell
// comes before sheet although sheet arrived first.
std::vector<std::string> expected_text_and_tool() {
  return {
      "Started",
      "ToolUseStarted{index=0, id=<none>, name=<none>}",
      "TextDelta{text=\"Caf\xC3\xA9 \", index=0}",
      "TextDelta{text=\"\xF0\x9F\x98\x80 done\", index=0}",
      "ToolUseStarted{index=1, id=toolu_1, name=set_cell}",
      "ToolUse{id=toolu_1, name=set_cell, input={\"cell\":\"B2\",\"sheet\":\"S\xC3\xA9"
      "et1\",\"value\":4}, index=1}",
      "Completed{stop_reason=tool_use, usage=120/55/30/7}",
  };
}

// Gives the described events, or the error of the first feed that fails; in that case the events
// gathered so far are dropped. A stream that stops early is not an error here.
std::expected<std::vector<std::string>, std::string> parse_pieces(
    const std::vector<std::string>& pieces) {
  // The recorder is declared before the parser so that it outlives it: locals are destroyed in
  // reverse order, and the parser calls back into the recorder.
  Recorder recorder;
  ClaudeStreamParser parser(recorder.callback());
  for (const auto& p : pieces)
    if (auto r = parser.feed(p); !r) return std::unexpected(r.error());
  return recorder.described();
}

TEST(ClaudeStreamParserTest, SameEventsWholeByteByByteAndInOddChunks) {
  const std::string stream = text_and_tool_stream();
  // Pieces of one byte cut through every line and between the two line feeds that separate events,
  // so the parser has to carry unfinished text from one feed to the next. The mixed sizes shift
  // the cuts to other places.
  for (const auto& sizes : std::vector<std::vector<std::size_t>>{
           {stream.size()}, {1}, {2}, {3, 7, 1}, {5, 11}, {64}, {13, 1, 1, 29}}) {
    auto events = parse_pieces(split_cycling(stream, sizes));
    ASSERT_TRUE(events.has_value()) << events.error();
    EXPECT_EQ(*events, expected_text_and_tool()) << "first piece size " << sizes[0];
  }
}

// The byte 0xFF cannot occur in UTF-8, so no later byte can complete it. It becomes U+FFFD,
// encoded as EF BF BD, and the text on both sides survives, although the invalid byte ends one
// piece and the b starts the next.
TEST(ClaudeStreamParserTest, InvalidUtf8BecomesReplacementCharacter) {
  auto events = parse_pieces(
      {"data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\","
       "\"text\":\"a\xFF",
       "b\"}}\n\n"});
  ASSERT_TRUE(events.has_value());
  // The literal is split before the b, since \xBDb would be read as a single escape.
  EXPECT_EQ(*events, std::vector<std::string>{"TextDelta{text=\"a\xEF\xBF\xBD"
                                              "b\", index=0}"});
}

TEST(ClaudeStreamParserTest, EventTable) {
  const Json start = {{"type", "message_start"}, {"message", {{"id", "m"}}}};
  // The block opens at index 2 with nothing at 0 or 1 before it, so blocks have to be matched by
  // the index they carry and not by their position in the stream.
  const Json tool_start = {
      {"type", "content_block_start"},
      {"index", 2},
      {"content_block", {{"type", "tool_use"}, {"id", "t2"}, {"name", "done"}}}};
  auto json_delta = [](int index, const std::string& piece) {
    return claude_event({{"type", "content_block_delta"},
                         {"index", index},
                         {"delta", {{"type", "input_json_delta"}, {"partial_json", piece}}}});
  };
  auto stop = [](int index) {
    return claude_event({{"type", "content_block_stop"}, {"index", index}});
  };
  // Stop reason and usage become visible only in the Completed event, so the cases about them end
  // with this one.
  const std::string message_stop = claude_event({{"type", "message_stop"}});

  // Each usage count is read and replaced separately. In the replacement case input goes from 10
  // to 250 and cache read from 4 to 40, but the null cache creation count leaves the earlier 2,
  // giving 250/9/40/2. In the case of odd numbers, -5 and 2.5 read as 0, and 4294967298, which is
  // 2^32 + 2, keeps its low 32 bits, 2.
  struct Case {
    const char* name;
    std::string stream;
    // The complete list in order of delivery; an empty list means that the stream is accepted but
    // has no effect.
    std::vector<std::string> events;
  } cases[] = {
      {"start without usage keeps zero counts",
       claude_event(start) + message_stop,
       {"Started", "Completed{stop_reason=, usage=0/0/0/0}"}},
      {"DONE and empty payloads are skipped",
       "data: [DONE]\n\ndata:\n\ndata:   \n\n" + message_stop,
       {"Completed{stop_reason=, usage=0/0/0/0}"}},
      {"tool block without input pieces gives an empty object",
       claude_event(tool_start) + stop(2),
       {"ToolUseStarted{index=2, id=t2, name=done}",
        "ToolUse{id=t2, name=done, input={}, index=2}"}},
      {"input piece for an unknown index is ignored", json_delta(9, "{\"x\":1}") + stop(9), {}},
      {"unreadable tool input is reported with its reason, later calls still come",
       claude_event(tool_start) + json_delta(2, "{\"justification\": \"half") + stop(2) +
           claude_event(
               {{"type", "content_block_start"},
                {"index", 3},
                {"content_block", {{"type", "tool_use"}, {"id", "t3"}, {"name", "read_range"}}}}) +
           json_delta(3, "{\"range\":\"A1\"}") + stop(3),
       {"ToolUseStarted{index=2, id=t2, name=done}",
        "ToolUse{id=t2, name=done, input={}, index=2, input_error=" +
            parse_json_within_depth("{\"justification\": \"half", 64).error().message + "}",
        "ToolUseStarted{index=3, id=t3, name=read_range}",
        "ToolUse{id=t3, name=read_range, input={\"range\":\"A1\"}, index=3}"}},
      {"null stop reason keeps the earlier one",
       claude_event({{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}}}}) +
           claude_event({{"type", "message_delta"}, {"delta", {{"stop_reason", nullptr}}}}) +
           message_stop,
       {"Completed{stop_reason=end_turn, usage=0/0/0/0}"}},
      {"later usage counts replace earlier ones, input and cache included",
       claude_event({{"type", "message_start"},
                     {"message",
                      {{"usage",
                        {{"input_tokens", 10},
                         {"cache_read_input_tokens", 4},
                         {"cache_creation_input_tokens", 2}}}}}}) +
           claude_event({{"type", "message_delta"},
                         {"delta", {{"stop_reason", "end_turn"}}},
                         {"usage",
                          {{"output_tokens", 9},
                           {"input_tokens", 250},
                           {"cache_read_input_tokens", 40},
                           {"cache_creation_input_tokens", nullptr}}}}) +
           message_stop,
       {"Started", "Completed{stop_reason=end_turn, usage=250/9/40/2}"}},
      {"odd numbers read as zero or their low 32 bits",
       claude_event({{"type", "message_start"},
                     {"message",
                      {{"usage",
                        {{"input_tokens", -5},
                         {"cache_read_input_tokens", 2.5},
                         {"cache_creation_input_tokens", 4294967298ULL}}}}}}) +
           message_stop,
       {"Started", "Completed{stop_reason=, usage=0/0/0/2}"}},
      {"each data line of one event is its own payload",
       "data: {\"type\":\"message_start\"}\ndata: {\"type\":\"message_stop\"}\n\n",
       {"Started", "Completed{stop_reason=, usage=0/0/0/0}"}},
      {"malformed payloads, unknown types and non-data lines are skipped",
       "data: {not json\n\nid: 5\nretry: 1\n: c\nDATA: {\"type\":\"message_stop\"}\n\n" +
           claude_event({{"type", "mystery"}}) + message_stop,
       {"Completed{stop_reason=, usage=0/0/0/0}"}},
      {"CRLF inside an event is stripped from lines",
       "data: {\"type\":\"message_start\"}\r\n\n",
       {"Started"}},
      {"text left without its separator is never handled",
       "data: {\"type\":\"message_start\"}\n",
       {}},
  };
  // Each stream goes in as one piece and is not followed by finish. That is why the data line with
  // a single line feed after it stays pending and gives no event; at the end of a body, finish
  // would handle it.
  for (const auto& c : cases) {
    auto events = parse_pieces({c.stream});
    // None of these streams may fail the call. Malformed payloads are skipped, and unreadable tool
    // input is reported inside its own ToolUse event, so the calls after it still arrive.
    ASSERT_TRUE(events.has_value()) << c.name << ": " << events.error();
    // The expected input_error comes from parse_json_within_depth with a depth of 64, so the test
    // requires that function's reason to be passed on without fixing its wording here.
    EXPECT_EQ(*events, c.events) << c.name;
  }
}

// A body that ends after its last event without the closing blank line is a
// complete answer; one cut inside its last line is not.
TEST(ClaudeStreamParserTest, TheEndOfTheBodyEndsTheLastEvent) {
  const std::string whole = text_and_tool_stream();
  const std::string stop_line = "data: {\"type\":\"message_stop\"}";
  // The cases below cut a set number of bytes off the end, which fits their names only while the
  // message_stop line comes last.
  ASSERT_TRUE(whole.ends_with(stop_line + "\n\n"));
  // Removes the two closing line feeds, so the text ends right after the payload's closing brace.
  const std::string before_stop = whole.substr(0, whole.size() - 2);
  const std::string incomplete =
      "Claude stream ended before the answer was complete (no message_stop)";
  // Cutting five bytes leaves a payload that ends in message_s, which is not valid JSON and cannot
  // count as message_stop. Cutting the whole data line leaves that event without a payload. Both
  // must fail, although the text and the tool call arrived in full.
  struct Case {
    const char* name;
    std::string body;
    std::string error;  // empty: the answer is complete
  } cases[] = {
      {"blank line", whole, ""},
      {"one line feed", before_stop + "\n", ""},
      {"carriage return and line feed", before_stop + "\r\n", ""},
      {"nothing", before_stop, ""},
      {"cut inside the last line", before_stop.substr(0, before_stop.size() - 5), incomplete},
      {"cut after the event line", before_stop.substr(0, before_stop.size() - stop_line.size()),
       incomplete},
  };
  for (const auto& c : cases) {
    // Fed byte by byte, the closing carriage return and line feed arrive in separate calls.
    for (const auto& pieces : {std::vector<std::string>{c.body}, split_cycling(c.body, {1})}) {
      Recorder recorder;
      ClaudeStreamParser parser(recorder.callback());
      StreamResult result;
      for (const auto& p : pieces)
        if (result = parser.feed(p); !result) break;
      // Runs only when every piece was accepted, so an error from feed is not overwritten. finish
      // handles a last event that lacks its blank line, then fails if no message_stop has been
      // seen.
      if (result) result = parser.finish();
      if (c.error.empty()) {
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
        EXPECT_EQ(recorder.described(), expected_text_and_tool()) << c.name;
      } else {
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
      }
    }
  }
}

TEST(ClaudeStreamParserTest, ErrorEventFailsTheStream) {
  Recorder recorder;
  ClaudeStreamParser parser(recorder.callback());
  // The four events arrive in a single feed, so the parser must stop partway through text it
  // already holds: the message_stop behind the error must not produce a Completed event.
  auto result = parser.feed(
      claude_event({{"type", "message_start"}, {"message", Json::object()}}) +
      claude_event({{"type", "content_block_delta"},
                    {"index", 0},
                    {"delta", {{"type", "text_delta"}, {"text", "partial"}}}}) +
      claude_event({{"type", "error"},
                    {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}}) +
      claude_event({{"type", "message_stop"}}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Claude API stream error (overloaded_error): Overloaded");
  // What came before stays delivered; nothing after the error is handled.
  EXPECT_EQ(recorder.described(),
            (std::vector<std::string>{"Started", "TextDelta{text=\"partial\", index=0}"}));
}

}  // namespace
}  // namespace tabrelle::llm
