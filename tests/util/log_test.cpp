/*
 * Checks the log's record format, its level threshold, the rule for keeping or dropping an old
 * file at start, and its two outputs, a file and standard output. Logging goes through free
 * functions with process-wide state, so a fixture silences standard output before each file case
 * and closes the log and restores output afterwards. The cases open a log, write records, close it
 * and then read the file back.
 */
#include "util/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "main/temp_xdg.h"
#include "platform/folders.h"

namespace tabrelle::log {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LogFormat, RecordsReadDateTimeTargetLevelMessageInUtc) {
  struct Case {
    std::int64_t seconds;
    Level level;
    const char* expected;
  };
  // Fixed second counts make the output independent of the clock and the local time zone. The
  // expected text has no line break; that appears when a record is written out.
  const Case cases[] = {
      {0, Level::Info, "[1970-01-01][00:00:00][tabrelle::configuration::database][INFO] opened"},
      {951782400 + 3723, Level::Warn,  // a leap day, 01:02:03
       "[2000-02-29][01:02:03][tabrelle::configuration::database][WARN] opened"},
      {1798761599, Level::Error,
       "[2026-12-31][23:59:59][tabrelle::configuration::database][ERROR] opened"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_record(c.seconds, "tabrelle::configuration::database", c.level, "opened"),
              c.expected);
}

// file_ is built from xdg_, and members are initialised in declaration order, so xdg_ has to stay
// first.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { set_stdout_enabled(false); }
  void TearDown() override {
    close_log_file();
    set_stdout_enabled(true);
  }
  testing::TempXdg xdg_;
  fs::path file_ = xdg_.data_home() / "logs" / "Tabrelle.log";
};

TEST_F(LogFileTest, InfoAndAbovePassDebugIsDropped) {
  ASSERT_TRUE(open_log_file(file_));
  error("tabrelle", "e {}", 1);
  warn("tabrelle", "w");
  info("tabrelle::engine::web_fetcher", "fetch: url_count={}", 2);
  debug("tabrelle", "never written");
  write("tabrelle", Level::Trace, "never written");
  // Closing comes before reading so that buffered records are in the file.
  close_log_file();

  // The time varies between runs, so its shape alone is matched; the groups capture target, level
  // and message for an exact comparison.
  const std::regex line(
      R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[([^\]]+)\]\[([A-Z]+)\] (.*))");
  std::istringstream lines(read_file(file_));
  std::vector<std::string> seen;
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    seen.push_back(m[1].str() + "|" + m[2].str() + "|" + m[3].str());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "tabrelle|ERROR|e 1",
                      "tabrelle|WARN|w",
                      "tabrelle::engine::web_fetcher|INFO|fetch: url_count=2",
                  }));
}

TEST_F(LogFileTest, StartRuleKeepsFilesUpTo40000Bytes) {
  struct Case {
    std::size_t existing;
    bool kept;
  };
  // The limit is inclusive: 40000 bytes are kept and appended to, while 40001 bytes are discarded
  // before the first new record.
  const Case cases[] = {{0, true}, {100, true}, {40'000, true}, {40'001, false}, {90'000, false}};
  for (const auto& c : cases) {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << std::string(c.existing, 'x');
    ASSERT_TRUE(open_log_file(file_));
    info("tabrelle", "started");
    close_log_file();
    const std::string content = read_file(file_);
    const std::string kept = c.kept ? std::string(c.existing, 'x') : "";
    EXPECT_TRUE(content.starts_with(kept + "[")) << c.existing;
    EXPECT_TRUE(content.ends_with("[tabrelle][INFO] started\n")) << c.existing;
    // Finds the seam between old text and new record: with 100 old bytes the last x is at index
    // 99. Empty or dropped files have no seam, and the zero check also avoids 0 - 1 wrapping
    // round.
    EXPECT_EQ(content.find("x["), c.kept && c.existing > 0 ? c.existing - 1 : std::string::npos);
  }
}

TEST_F(LogFileTest, RecordsAlsoGoToStandardOutput) {
  // SetUp turned this output off, so it is switched on again before the capture starts.
  set_stdout_enabled(true);
  ::testing::internal::CaptureStdout();
  info("tabrelle", "to stdout");
  debug("tabrelle", "not to stdout");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.ends_with("[tabrelle][INFO] to stdout\n")) << out;
  EXPECT_EQ(out.find("not to stdout"), std::string::npos);
}

TEST_F(LogFileTest, InitLoggingOpensTheProductLogInTheIdentifierFolder) {
  ASSERT_TRUE(init_logging(*platform::log_dir()));
  info("tabrelle", "hello");
  close_log_file();
  // init_logging() receives just the folder and adds the file name itself, so the full path is
  // spelled out here independently.
  const fs::path expected = xdg_.data_home() / "com.tabrelle.desktop" / "logs" / "Tabrelle.log";
  EXPECT_TRUE(read_file(expected).ends_with("[tabrelle][INFO] hello\n"));
}

TEST_F(LogFileTest, UnopenableFileIsReportedAndLoggingGoesOn) {
  const fs::path blocked = xdg_.data_home() / "com.tabrelle.desktop" / "logs" / "Tabrelle.log";
  fs::create_directories(blocked);  // a folder where the file should be
  // The folder standing at the file's path makes the open fail, which must come back as an error
  // value and leave logging usable.
  auto result = init_logging(*platform::log_dir());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("cannot open log file ")) << result.error();
  info("tabrelle", "still fine");  // no file, no crash
}

}  // namespace
}  // namespace tabrelle::log
