#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "main/command_bodies.h"
#include "main/instance_lock.h"
#include "main/temp_xdg.h"
#include "platform/process.h"
#include "support/fake_app.h"

namespace tabrelle {
namespace {

// Records whether the lock file existed when the restart was asked for.
struct RestartProbe : testing::FakeApp {
  std::filesystem::path lock_file;
  bool lock_present_at_restart = true;
  std::expected<void, std::string> request_restart() override {
    lock_present_at_restart = std::filesystem::exists(lock_file);
    return FakeApp::request_restart();
  }
};

struct RelaunchApp : ::testing::Test {
  testing::TempXdg xdg;
  RestartProbe app;

  void SetUp() override {
    auto lock = acquire_instance_lock();
    ASSERT_TRUE(lock) << lock.error();
    LOCK_PATH.store(*lock);
    app.lock_file = *lock;
    ASSERT_TRUE(std::filesystem::exists(*lock));
  }
};

TEST_F(RelaunchApp, ReleasesTheLockBeforeAskingForTheRestart) {
  auto result = commands::relaunch_app(app, CommandArgs{});
  ASSERT_TRUE(result);
  EXPECT_EQ(app.restarts(), 1);
  EXPECT_FALSE(app.lock_present_at_restart);
  EXPECT_TRUE(app.exit_codes().empty());
}

// A new process that cannot be started leaves this one running: it holds the
// lock again (a second start is refused) and the page hears why.
TEST_F(RelaunchApp, AFailedStartTakesTheLockBackAndAnswersTheError) {
  app.fail_restarts("could not start /gone/tabrelle: No such file or directory");
  auto result = commands::relaunch_app(app, CommandArgs{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "could not start /gone/tabrelle: No such file or directory");
  EXPECT_FALSE(app.lock_present_at_restart);
  ASSERT_TRUE(std::filesystem::exists(app.lock_file));
  std::stringstream content;
  content << std::ifstream(app.lock_file).rdbuf();
  EXPECT_EQ(parse_lock_pid(content.str()), platform::current_process_id());
}

}  // namespace
}  // namespace tabrelle
