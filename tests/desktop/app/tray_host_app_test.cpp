// The real application with Debian's tray programs on a bus of its own:
// status-notifier-watcher (the watcher) and gtk-sni-tray-standalone (a panel
// that draws the icons), started before or after the application. Closing the
// window hides it only while the icon is shown; a second start brings the
// running window forward instead of being refused.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "app_process.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kWatcher = "/usr/bin/status-notifier-watcher";
constexpr const char* kTrayHost = "/usr/bin/gtk-sni-tray-standalone";

// The environment with one variable set (replaced when present).
std::vector<std::string> with(std::vector<std::string> env, const std::string& name,
                              const std::string& value) {
  std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
  env.push_back(name + "=" + value);
  return env;
}

struct RealTrayApp : ::testing::Test {
  TempHome home;
  X11Probe x11;
  std::unique_ptr<ChildProcess> bus, watcher, host;
  std::vector<std::string> env;

  void SetUp() override {
    ASSERT_FALSE(app_binary().empty()) << "TABRELLE_APP is not set";
    if (!std::filesystem::exists(kWatcher) || !std::filesystem::exists(kTrayHost))
      GTEST_SKIP() << "status-notifier-watcher or gtk-sni-tray-standalone is not installed "
                      "(scripts/install-deps.sh)";
    // A private bus: the test program's own bus has the fake watcher on it.
    const auto socket = home.root() / "bus";
    bus = std::make_unique<ChildProcess>(
        "/usr/bin/dbus-daemon",
        std::vector<std::string>{"--session", "--nofork", "--address=unix:path=" + socket.string()},
        home.environment(), home.root(), "bus");
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(socket); }, 60s))
        << bus->stderr_text();
    env = with(home.environment(), "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket.string());
  }

  void start_tray() {
    watcher = std::make_unique<ChildProcess>(kWatcher, std::vector<std::string>{}, env, home.root(),
                                             "watcher");
    // The panel registers itself as the host once the watcher is there.
    host = std::make_unique<ChildProcess>(kTrayHost, std::vector<std::string>{}, env, home.root(),
                                          "tray-host");
  }

  std::unique_ptr<ChildProcess> start_app(const char* name) {
    return std::make_unique<ChildProcess>(app_binary(), std::vector<std::string>{}, env,
                                          home.root(), name);
  }

  static bool says(ChildProcess& app, const std::string& text) {
    return app.stdout_text().find(text) != std::string::npos;
  }

  // Closing to the tray must leave the window hidden, the process running.
  void close_hides(ChildProcess& app) {
    ASSERT_TRUE(x11.close_window(app.pid()));
    EXPECT_TRUE(wait_until([&] { return !x11.window_viewable(app.pid()); }, 20s));
    EXPECT_TRUE(app.running());
    EXPECT_EQ(x11.dialogs_viewable(app.pid()), 0);
  }

  // A second start shows the hidden window and ends at once with code 0.
  void second_start_brings_it_forward(ChildProcess& first) {
    auto second = start_app("second");
    EXPECT_EQ(second->wait_exit(60s), std::optional<int>(0)) << second->stderr_text();
    EXPECT_NE(second->stderr_text().find("its window was brought forward"), std::string::npos)
        << second->stderr_text();
    EXPECT_TRUE(wait_until([&] { return x11.window_viewable(first.pid()); }, 20s));
    EXPECT_EQ(read_text(home.lock_file()), std::to_string(first.pid()));
  }

  void quit_by_closing(ChildProcess& app) {
    ASSERT_TRUE(x11.close_window(app.pid()));
    EXPECT_EQ(app.wait_exit(60s), std::optional<int>(0)) << app.stderr_text();
    EXPECT_FALSE(std::filesystem::exists(home.lock_file()));
  }
};

TEST_F(RealTrayApp, WithTheHostBeforeTheAppClosingHidesAndASecondStartShowsTheWindow) {
  start_tray();
  auto app = start_app("app");
  ASSERT_TRUE(
      wait_until([&] { return says(*app, "the tray icon is shown") || !app->running(); }, 120s))
      << app->stdout_text() << watcher->stderr_text() << host->stderr_text();
  ASSERT_TRUE(wait_until([&] { return x11.window_viewable(app->pid()); }, 60s));
  close_hides(*app);
  second_start_brings_it_forward(*app);

  // The panel goes away while the window is hidden: the window comes back,
  // and from then on closing it quits.
  close_hides(*app);
  host.reset();
  watcher.reset();
  EXPECT_TRUE(wait_until([&] { return x11.window_viewable(app->pid()); }, 60s))
      << app->stdout_text();
  quit_by_closing(*app);
}

TEST_F(RealTrayApp, WithTheHostAfterTheAppTheIconAppearsAndClosingThenHides) {
  auto app = start_app("app");
  ASSERT_TRUE(wait_until([&] { return x11.window_viewable(app->pid()); }, 60s))
      << app->stderr_text();
  start_tray();
  ASSERT_TRUE(
      wait_until([&] { return says(*app, "the tray icon is shown") || !app->running(); }, 120s))
      << app->stdout_text() << watcher->stderr_text() << host->stderr_text();
  close_hides(*app);
  second_start_brings_it_forward(*app);
  host.reset();
  watcher.reset();
  ASSERT_TRUE(wait_until([&] { return says(*app, "the tray icon is not shown"); }, 60s))
      << app->stdout_text();
  quit_by_closing(*app);
}

// A watcher without a panel: nothing shows the icon, so the window is never
// hidden; the close quits.
TEST_F(RealTrayApp, AWatcherWithoutAPanelNeverHidesTheWindow) {
  watcher = std::make_unique<ChildProcess>(kWatcher, std::vector<std::string>{}, env, home.root(),
                                           "watcher");
  auto app = start_app("app");
  ASSERT_TRUE(wait_until([&] { return x11.window_viewable(app->pid()); }, 60s))
      << app->stderr_text();
  quit_by_closing(*app);
  EXPECT_FALSE(says(*app, "the tray icon is shown")) << app->stdout_text();
}

}  // namespace
}  // namespace tabrelle::apptest
