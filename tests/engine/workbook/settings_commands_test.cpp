#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "configuration/call_command.h"
#include "configuration/test_database.h"
#include "util/log.h"

namespace tabrelle {
namespace {

using testing::call_command;
using testing::call_ok;

class SettingsCommands : public testing::DatabaseTest {};

TEST_F(SettingsCommands, ReadsSeedsAndReadsBackExactlyWhatWasWritten) {
  EXPECT_EQ(call_ok(app_, "vrko_get_setting", {{"key", "api_choice"}}), "proxy");
  EXPECT_EQ(call_ok(app_, "vrko_get_setting", {{"key", "never_written"}}), "");
  for (const std::string value : {"  spaced  ", "", "ünïcødé"}) {
    EXPECT_EQ(call_ok(app_, "vrko_set_setting", {{"key", "vrko_auto_apply"}, {"value", value}}),
              Json(nullptr));
    EXPECT_EQ(call_ok(app_, "vrko_get_setting", {{"key", "vrko_auto_apply"}}), value);
  }
}

TEST_F(SettingsCommands, LogsTheKeyButNeverTheValue) {
  const auto log_file = home_.root() / "test.log";
  ASSERT_TRUE(log::open_log_file(log_file, 1'000'000));
  call_ok(app_, "vrko_set_setting", {{"key", "api_key_claude"}, {"value", "sk-very-secret"}});
  log::close_log_file();
  std::ifstream in(log_file);
  const std::string logged{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(logged.find("vrko_set_setting: key=api_key_claude (value redacted)"), std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("sk-very-secret"), std::string::npos);
  EXPECT_EQ(call_ok(app_, "vrko_get_setting", {{"key", "api_key_claude"}}), "sk-very-secret");
}

TEST_F(SettingsCommands, FailedWriteIsReported) {
  db([](sqlite::Connection& c) {
    ASSERT_TRUE(
        c.execute("CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN SELECT "
                  "RAISE(ABORT, 'disk says no'); END;"));
  });
  auto refused = call_command(app_, "vrko_set_setting", {{"key", "k"}, {"value", "v"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "insert_or_update_setting failed: disk says no");
}

}  // namespace
}  // namespace tabrelle
