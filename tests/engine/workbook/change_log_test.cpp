/*
 * Checks the commands that append records to a workbook's change log and read them back. The log
 * holds one record per line in a file beside the workbook, or in the untitled folder for a tab
 * without a path. The tests work from both ends: they send records through the commands and
 * inspect the raw bytes, or put raw bytes in place and see what the commands make of them. The
 * main rule tested is that a whole record survives bad neighbours, cut-off writes and parallel
 * writers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "configuration/call_command.h"
#include "configuration/test_database.h"

namespace tabrelle {
namespace {

using testing::call_command;
using testing::call_ok;

class ChangeLog : public ::testing::Test {
 protected:
  // Returns the raw result so a test can inspect a refusal; call_ok is used where success is
  // expected.
  CommandResult append(const std::string& path, const std::string& batch) {
    return call_command(app_, "append_change_batch",
                        {{"workbookPath", path}, {"batchJson", batch}});
  }
  CommandResult read(const std::string& path) {
    return call_command(app_, "read_change_log", {{"workbookPath", path}});
  }
  // No test here creates this workbook: the log commands work from its path alone.
  std::string book() const { return (home_.root() / "Book.xlsx").string(); }
  std::filesystem::path log_file() const { return home_.root() / "Book.xlsx.changes.jsonl"; }
  // Binary mode keeps each CR and LF as stored. A missing file reads as an empty string.
  std::string log_text() const {
    std::ifstream in(log_file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Opening the stream truncates the file, so each case of a table starts from exactly this
  // content.
  void put_log(const std::string& content) {
    std::ofstream(log_file(), std::ios::binary) << content;
  }

  // Declared before app_, so the temporary home is in place before the app is built and outlives
  // it.
  testing::TempHome home_;
  testing::FakeApp app_;
};

TEST_F(ChangeLog, AppendsOneLinePerRecordBesideTheWorkbook) {
  // A log that does not exist yet reads as an empty list, not as an error.
  EXPECT_EQ(call_ok(app_, "read_change_log", {{"workbookPath", book()}}), Json::array());
  ASSERT_TRUE(append(book(), R"({"id":"b1","status":"accepted"})"));
  // A bare CR is allowed inside a record, since only a line feed ends one.
  ASSERT_TRUE(append(book(), "{\"id\":\"b2\",\"note\":\"cr\rinside\"}"));
  // An empty batch is accepted and adds just a line feed. The read below skips that blank line, so
  // three appends give two records.
  ASSERT_TRUE(append(book(), ""));
  EXPECT_EQ(log_text(),
            "{\"id\":\"b1\",\"status\":\"accepted\"}\n{\"id\":\"b2\",\"note\":\"cr\rinside\"}\n\n");
  EXPECT_EQ(
      call_ok(app_, "read_change_log", {{"workbookPath", book()}}),
      Json({R"({"id":"b1","status":"accepted"})", "{\"id\":\"b2\",\"note\":\"cr\rinside\"}"}));

  ASSERT_TRUE(append("untitled-1234abcd", "{}"));
  EXPECT_TRUE(std::filesystem::exists(home_.app_data() / "untitled_sessions" /
                                      "untitled-1234abcd.changes.jsonl"));
}

TEST_F(ChangeLog, RefusesARecordWithALineFeed) {
  ASSERT_TRUE(append(book(), "{}"));
  auto refused = append(book(), "{\"a\":1,\n\"b\":2}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "batch_json must be a single JSON line with no newlines");
  // The refused record left no bytes behind, not even the part before its line feed.
  EXPECT_EQ(log_text(), "{}\n");
}

TEST_F(ChangeLog, ReadingSplitsLinesAndSkipsBlankOnes) {
  struct Case {
    std::string content;
    Json lines;
  };
  // A line ended by a line feed is returned without being checked as JSON, but a last line without
  // one counts only if it is complete JSON: {"whole":1} is kept and "unfinished..." is dropped.
  // Blank lines include those made of a no-break space (C2 A0) or an ideographic space (E3 80 80),
  // while spaces around real text are kept.
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n{\"whole\":1}", {"a", "{\"whole\":1}"}},
      {"a\nunfinished without line feed", {"a"}},
      {"\n   \n\t\n\xC2\xA0\xE3\x80\x80\n  kept with spaces  \n", {"  kept with spaces  "}},
      {"trailing cr at end\r\n", {"trailing cr at end"}},
      {"", Json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    put_log(c.content);
    EXPECT_EQ(call_ok(app_, "read_change_log", {{"workbookPath", book()}}), c.lines);
  }
}

TEST_F(ChangeLog, InvalidUtf8FailsTheWholeRead) {
  // A byte that UTF-8 never uses, an overlong form, a surrogate and a cut-off sequence. Each bad
  // line ends in a line feed, so it is not taken for an interrupted append, and the good "ok"
  // lines are not returned either.
  for (const std::string bad : {"ok\n\xff\n", "\xC0\xAF\n", "\xED\xA0\x80\n", "\xE2\x82\nok\n"}) {
    put_log(bad);
    auto refused = read(book());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "read line failed: stream did not contain valid UTF-8");
  }
}

// A crash during an append leaves the last record cut off anywhere: inside a
// multi-byte character, between two records' bytes, or right before its line
// feed. Every whole record stays readable and the next append starts cleanly.
TEST_F(ChangeLog, TornLastLineIsSetApartAndTheNextAppendIsClean) {
  const std::string whole = R"({"id":"b1","note":"caf\u00e9 Ã©"})";
  const std::string next = R"({"id":"b2"})";
  struct Case {
    std::string name;
    std::string tail;  // what follows the whole record's line
    Json read_before;
    std::string file_after;  // after appending `next`
  };
  // The text up to and including the quote before the first é is 16 bytes, so substr(0, 17) ends
  // after C3, the first half of that é.
  const std::string record_with_char = "{\"id\":\"b9\",\"t\":\"\xC3\xA9\xC3\xA9\"}";
  // An incomplete tail is gone from the log after the next append. A tail that is complete JSON
  // and lacks only its line feed is kept: the append supplies the line feed first, so the two
  // records are not glued together.
  const Case cases[] = {
      {"cut inside a multi-byte character",
       record_with_char.substr(0, 17),
       {whole},
       whole + "\n" + next + "\n"},
      {"cut in plain text", R"({"id":"b9","sta)", {whole}, whole + "\n" + next + "\n"},
      {"cut right before the line feed",
       record_with_char,
       {whole, record_with_char},
       whole + "\n" + record_with_char + "\n" + next + "\n"},
      {"cut at a line boundary", "", {whole}, whole + "\n" + next + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_log(whole + "\n" + c.tail);
    EXPECT_EQ(call_ok(app_, "read_change_log", {{"workbookPath", book()}}), c.read_before);
    ASSERT_TRUE(append(book(), next));
    EXPECT_EQ(log_text(), c.file_after);
    // Whatever was readable before the append must still be readable after it, with only the new
    // record added.
    Json after = c.read_before;
    after.push_back(next);
    EXPECT_EQ(call_ok(app_, "read_change_log", {{"workbookPath", book()}}), after);
  }
}

TEST_F(ChangeLog, FileErrors) {
  // A folder in the log's place makes the append fail on opening. The read fails only when it asks
  // for a line, because POSIX lets a folder be opened for reading.
  std::filesystem::create_directories(log_file());
  auto append_error = append(book(), "{}");
  ASSERT_FALSE(append_error);
  EXPECT_EQ(append_error.error(), "open log failed: Is a directory (os error 21)");
  auto read_error = read(book());
  ASSERT_FALSE(read_error);
  EXPECT_EQ(read_error.error(), "read line failed: Is a directory (os error 21)");
}

TEST_F(ChangeLog, ConcurrentAppendsKeepEveryRecordWhole) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each writer pads with its own letter, writer 3 with 'd', so bytes that ended up in another
      // writer's record can be recognised. Records of some 20 KB make an interleaved write more
      // likely to show.
      const std::string record = "{\"writer\":" + std::to_string(t) + ",\"pad\":\"" +
                                 std::string(20'000, static_cast<char>('a' + t)) + "\"}";
      for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(append(book(), record));
    });
  for (auto& t : threads) t.join();
  auto lines = call_ok(app_, "read_change_log", {{"workbookPath", book()}});
  // 8 writers times 50 records is 400 lines; a lost or glued record would change the count.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (const auto& line : lines) {
    // With exceptions turned off, a broken line gives a discarded value that can be reported by
    // the assertion instead of a throw.
    auto record = Json::parse(line.get<std::string>(), nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << "a record was torn or glued";
    const int writer = record["writer"];
    EXPECT_EQ(record["pad"], std::string(20'000, static_cast<char>('a' + writer)));
  }
}

}  // namespace
}  // namespace tabrelle
