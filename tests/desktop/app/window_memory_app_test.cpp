// The window comes back as the person left it: maximized, or at the size it
// had. Under a window manager (openbox), which maximizes and sizes the window
// as a title bar's buttons would.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app_process.h"
#include "workspace_app_fixture.h"

namespace tabrelle::apptest {
namespace {

struct WindowMemoryApp : ::testing::Test {
  TempHome home;
  X11Probe x11;
  std::unique_ptr<ChildProcess> wm;

  void SetUp() override {
    ASSERT_FALSE(app_binary().empty()) << "TABRELLE_APP is not set";
    if (command_output("command -v xdotool").empty() ||
        command_output("command -v openbox").empty())
      GTEST_SKIP() << "xdotool or openbox is not installed (scripts/install-deps.sh)";
    wm = std::make_unique<ChildProcess>("/usr/bin/openbox", std::vector<std::string>{},
                                        home.environment(), home.root(), "openbox");
  }

  fs::path remembered_file() const {
    return home.root() / "data" / "com.tabrelle.desktop" / "window.json";
  }
  Json remembered() const { return Json::parse(read_text(remembered_file()), nullptr, false); }

  // The application's main window as the window manager framed it.
  unsigned long window_of(pid_t pid) {
    std::string id;
    wait_until([&] {
      id = command_output("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                          " --name '^Tabrelle$' 2>/dev/null | tail -1");
      while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
      return !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
    });
    return id.empty() ? 0 : std::stoul(id);
  }

  // Ends the application as a session's end does; nothing is unsaved, so it quits.
  void quit(ChildProcess& app) {
    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.wait_exit(kPatience), std::optional<int>(0)) << app.stderr_text();
  }

  struct Started {
    std::unique_ptr<ChildProcess> app;
    unsigned long window = 0;
  };
  // Starts the application and finds its window (0 when it shows none).
  Started start(const char* name) {
    Started started{std::make_unique<ChildProcess>(app_binary(), std::vector<std::string>{},
                                                   home.environment(), home.root(), name)};
    started.window = window_of(started.app->pid());
    return started;
  }

  std::string size_text(unsigned long window) {
    const auto size = x11.size(window);
    return size ? std::to_string(size->first) + "x" + std::to_string(size->second) : "no size";
  }
};

TEST_F(WindowMemoryApp, AMaximizedWindowComesBackMaximizedAndThenAtItsSizeBefore) {
  const std::optional<std::pair<int, int>> before = std::make_pair(1000, 700);

  // First start: sized by hand, then maximized, and quit at once.
  auto first = start("first");
  ASSERT_NE(first.window, 0u) << first.app->stderr_text();
  command_output("xdotool windowsize " + std::to_string(first.window) + " 1000 700");
  ASSERT_TRUE(wait_until([&] { return x11.size(first.window) == before; }))
      << size_text(first.window);
  ASSERT_TRUE(x11.set_maximized(first.window, true));
  ASSERT_TRUE(wait_until([&] { return x11.maximized(first.window); }));
  ASSERT_NO_FATAL_FAILURE(quit(*first.app));
  EXPECT_EQ(remembered(), Json::parse(R"({"height":700,"maximized":true,"width":1000})"))
      << read_text(remembered_file());

  // Second start: maximized again; taken out of it, the size before.
  auto second = start("second");
  ASSERT_NE(second.window, 0u) << second.app->stderr_text();
  EXPECT_TRUE(wait_until([&] { return x11.maximized(second.window); })) << "not maximized";
  ASSERT_TRUE(x11.set_maximized(second.window, false));
  EXPECT_TRUE(wait_until([&] {
    return !x11.maximized(second.window) && x11.size(second.window) == before;
  })) << size_text(second.window);
  ASSERT_NO_FATAL_FAILURE(quit(*second.app));
  EXPECT_EQ(remembered(), Json::parse(R"({"height":700,"maximized":false,"width":1000})"))
      << read_text(remembered_file());

  // Third start: at that size, not maximized.
  auto third = start("third");
  ASSERT_NE(third.window, 0u) << third.app->stderr_text();
  EXPECT_TRUE(wait_until([&] { return x11.size(third.window) == before; }))
      << size_text(third.window);
  EXPECT_FALSE(x11.maximized(third.window));
  ASSERT_NO_FATAL_FAILURE(quit(*third.app));
}

}  // namespace
}  // namespace tabrelle::apptest
