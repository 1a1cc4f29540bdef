#include "util/sse_reader.h"

#include <gtest/gtest.h>

namespace tabrelle::sse {
namespace {

struct Collected {
  std::vector<std::string> data;
  std::vector<std::string> names;
};

// Feeds `pieces` in order and collects the events.
std::expected<Collected, std::string> read_pieces(const std::vector<std::string>& pieces) {
  Reader reader;
  Collected out;
  for (const auto& piece : pieces) {
    auto fed = reader.feed(piece, [&](const Event& e) {
      out.data.push_back(e.data);
      out.names.push_back(e.event);
      return true;
    });
    if (!fed) return std::unexpected(fed.error());
  }
  auto end = reader.finish([&](const Event& e) {
    out.data.push_back(e.data);
    out.names.push_back(e.event);
    return true;
  });
  if (!end) return std::unexpected(end.error());
  return out;
}

std::vector<std::string> bytes_of(const std::string& s) {
  std::vector<std::string> out;
  for (char c : s) out.emplace_back(1, c);
  return out;
}

TEST(SseReaderTest, EventsWithEveryLineEndingWholeAndByteByByte) {
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> data;
  } cases[] = {
      {"LF", "data: one\n\ndata: two\n\n", {"one", "two"}},
      {"CRLF", "data: one\r\n\r\ndata: two\r\n\r\n", {"one", "two"}},
      {"CR", "data: one\r\rdata: two\r\r", {"one", "two"}},
      {"mixed", "data: one\r\n\ndata: two\r\r\n", {"one", "two"}},
      {"multi-line data", "data: a\ndata: b\ndata:c\n\n", {"a\nb\nc"}},
      {"comments and unknown fields", ": keep-alive\nfoo: bar\ndata: x\n: more\n\n", {"x"}},
      {"only one leading space is removed", "data:  two spaces\n\n", {" two spaces"}},
      {"field without colon", "data\n\n", {""}},
      {"no data, no event", "event: ping\n\n:\n\n", {}},
      // The end of the body ends the last line and the last event.
      {"last event without its blank line", "data: done\n\ndata: last\n", {"done", "last"}},
      {"last line without its ending", "data: done\n\ndata: last", {"done", "last"}},
      {"last event of two data lines", "data: a\ndata: b", {"a\nb"}},
      {"last line ended by a carriage return", "data: last\r", {"last"}},
      {"a name without data at the end is no event", "data: done\n\nevent: ping\n", {"done"}},
      {"leading byte-order mark",
       "\xEF\xBB\xBF"
       "data: one\n\n\xEF\xBB\xBF"
       "data: two\n\n",
       {"one"}},
      {"utf-8 split anywhere",
       "data: caf\xC3\xA9 \xF0\x9F\x98\x80\n\n",
       {"caf\xC3\xA9 \xF0\x9F\x98\x80"}},
  };
  for (const auto& c : cases) {
    auto whole = read_pieces({c.stream});
    ASSERT_TRUE(whole.has_value()) << c.name << ": " << whole.error();
    EXPECT_EQ(whole->data, c.data) << c.name;
    auto bytewise = read_pieces(bytes_of(c.stream));
    ASSERT_TRUE(bytewise.has_value()) << c.name << ": " << bytewise.error();
    EXPECT_EQ(bytewise->data, c.data) << c.name << " (byte by byte)";
  }
}

TEST(SseReaderTest, CrLfSplitBetweenPiecesIsOneLineEnd) {
  // A CR at the end of one piece and LF at the start of the next must not make
  // an empty line (which would end the event early).
  auto read = read_pieces({"data: a\r", "\ndata: b\r", "\n\r", "\n"});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->data, (std::vector<std::string>{"a\nb"}));
}

TEST(SseReaderTest, KeepsEventName) {
  auto read = read_pieces({"event: response.created\ndata: {}\n\n"});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->names, (std::vector<std::string>{"response.created"}));
}

TEST(SseReaderTest, InvalidUtf8IsAnError) {
  EXPECT_FALSE(read_pieces({"data: \xFF\n\n"}).has_value());
  EXPECT_FALSE(read_pieces({"data: \xED\xA0\x80\n\n"}).has_value());  // surrogate
  // A character cut short by the end of the stream.
  EXPECT_FALSE(read_pieces({"data: ok\n\n\xE2\x82"}).has_value());
}

TEST(SseReaderTest, EventsBeforeInvalidBytesAreDeliveredHoweverTheBytesAreSplit) {
  const std::string stream = "data: one\n\ndata: two\n\ndata: th\xFFree\n\ndata: four\n\n";
  for (const auto& pieces : {std::vector<std::string>{stream}, bytes_of(stream)}) {
    Reader reader;
    std::vector<std::string> seen;
    std::string error;
    for (const auto& piece : pieces) {
      auto fed = reader.feed(piece, [&](const Event& e) {
        seen.push_back(e.data);
        return true;
      });
      if (!fed) {
        error = fed.error();
        break;
      }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"})) << pieces.size() << " pieces";
    EXPECT_TRUE(error.starts_with("invalid utf-8")) << error;
    // The reader stays failed: nothing after the bad bytes is read.
    EXPECT_FALSE(reader.feed("data: five\n\n", [&](const Event&) { return true; }));
    EXPECT_FALSE(reader.finish([](const Event&) { return true; }));
  }
}

TEST(SseReaderTest, HandlerCanStopReading) {
  Reader reader;
  int seen = 0;
  auto fed = reader.feed("data: 1\n\ndata: 2\n\ndata: 3\n\n", [&](const Event&) {
    ++seen;
    return seen < 2;
  });
  ASSERT_TRUE(fed.has_value());
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(reader.stopped());
}

// An event may fill the cap exactly; one byte more, in one line or spread over
// several data lines or pieces, fails the stream after the earlier events.
TEST(SseReaderTest, EventOverTheCapFailsTheStream) {
  const std::string at_cap = "data:" + std::string(16, 'x') + "\n";  // line of 21 bytes
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool fails;
  } cases[] = {
      {"line at the cap", {at_cap.substr(0, 10), at_cap.substr(10), "\n"}, false},
      {"endless line", {"data: ok\n\n", "data:", std::string(30, 'y')}, true},
      {"many data lines", {"data: ok\n\n", "data:123456789\ndata:123456789\ndata:1\n\n"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader(21);
    std::vector<std::string> seen;
    std::expected<void, std::string> fed;
    for (const auto& piece : c.pieces) {
      fed = reader.feed(piece, [&](const Event& e) {
        seen.push_back(e.data);
        return true;
      });
      if (!fed) break;
    }
    EXPECT_EQ(!fed.has_value(), c.fails);
    if (c.fails) {
      EXPECT_EQ(fed.error(), "server-sent event larger than 21 bytes");
      EXPECT_EQ(seen, std::vector<std::string>{"ok"});
      EXPECT_FALSE(reader.feed("data: more\n\n", [](const Event&) { return true; }));
    }
  }
}

}  // namespace
}  // namespace tabrelle::sse
