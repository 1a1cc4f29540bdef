#include <gtest/gtest.h>

#include <filesystem>

#include "main/command_bodies.h"
#include "main/instance_lock.h"
#include "main/temp_xdg.h"
#include "support/fake_app.h"

namespace tabrelle {
namespace {

TEST(RelaunchApp, ReleasesTheLockBeforeAskingForTheRestart) {
  testing::TempXdg xdg;
  auto lock = acquire_instance_lock();
  ASSERT_TRUE(lock) << lock.error();
  LOCK_PATH.store(*lock);
  ASSERT_TRUE(std::filesystem::exists(*lock));

  // The restart request must find the lock file already gone.
  struct App : testing::FakeApp {
    std::filesystem::path lock_file;
    bool lock_present_at_restart = true;
    void request_restart() override {
      lock_present_at_restart = std::filesystem::exists(lock_file);
      FakeApp::request_restart();
    }
  } app;
  app.lock_file = *lock;

  auto result = commands::relaunch_app(app, CommandArgs{});
  ASSERT_TRUE(result);
  EXPECT_EQ(app.restarts(), 1);
  EXPECT_FALSE(app.lock_present_at_restart);
  EXPECT_TRUE(app.exit_codes().empty());
}

}  // namespace
}  // namespace tabrelle
