// The real application under Xvfb on a private session bus: the tray item
// registers with our watcher, Activate toggles the window, the menu's Quit
// ends the process with code 0 and removes the lock file.
#include <gtest/gtest.h>

#include <string>

#include "app_process.h"
#include "fake_watcher.h"

namespace tabrelle::apptest {
namespace {

using namespace std::chrono_literals;

FakeWatcher& watcher() {
  return shared_watcher();
}

std::string item_of(pid_t pid) {
  return "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1";
}

struct TrayApp : ::testing::Test {
  TempHome home;
  X11Probe x11;

  void SetUp() override {
    ASSERT_FALSE(app_binary().empty()) << "TABRELLE_APP is not set";
    ASSERT_TRUE(watcher().ready()) << "no session bus, or the watcher name is taken";
  }

  std::unique_ptr<ChildProcess> start(std::vector<std::string> args, const char* name) {
    auto app =
        std::make_unique<ChildProcess>(app_binary(), args, home.environment(), home.root(), name);
    // Registration happens in set-up, after the window was created.
    EXPECT_TRUE(wait_until([&] {
      return watcher().has_item(item_of(app->pid())) || !app->running();
    })) << app->stderr_text();
    return app;
  }

  std::string activate(pid_t pid) {
    return watcher().call(item_of(pid), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                          "Activate", g_variant_new("(ii)", 0, 0));
  }

  // A reply from the item proves the app's main loop has run everything
  // queued before it (set-up included).
  std::string item_property(pid_t pid, const char* property) {
    GVariant* reply = nullptr;
    auto error = watcher().call(
        item_of(pid), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), &reply);
    if (!error.empty()) return "error: " + error;
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    std::string text = g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(inner, nullptr)
                           : g_variant_print(inner, FALSE);
    g_variant_unref(inner);
    g_variant_unref(reply);
    return text;
  }

  void quit_from_menu(ChildProcess& app) {
    GVariant* layout = nullptr;
    ASSERT_EQ(watcher().call(item_of(app.pid()), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                             g_variant_new("(iias)", 0, -1, nullptr), &layout),
              "");
    gchar* printed = g_variant_print(layout, FALSE);
    const std::string text = printed;
    g_free(printed);
    g_variant_unref(layout);
    EXPECT_NE(text.find("'label': <'Quit'>"), std::string::npos) << text;

    ASSERT_EQ(watcher().call(item_of(app.pid()), "/MenuBar", "com.canonical.dbusmenu", "Event",
                             g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0u)),
              "");
    EXPECT_EQ(app.wait_exit(kPatience), std::optional<int>(0)) << app.stderr_text();
    EXPECT_FALSE(std::filesystem::exists(home.lock_file()));
  }
};

TEST_F(TrayApp, ActivateTogglesTheWindowAndQuitExitsWithZero) {
  auto app = start({}, "tray");
  ASSERT_TRUE(app->running()) << app->stderr_text();
  EXPECT_EQ(item_property(app->pid(), "Id"), "tabrelle-main-tray");
  EXPECT_EQ(item_property(app->pid(), "Title"), "");
  ASSERT_TRUE(wait_until([&] { return x11.window_viewable(app->pid()); }));
  ASSERT_TRUE(std::filesystem::exists(home.lock_file()));

  // A visible window that is not focused is focused first; a focused one is
  // hidden. Two activations reach the hidden state from either.
  for (int i = 0; i < 2 && x11.window_viewable(app->pid()); ++i) {
    ASSERT_EQ(activate(app->pid()), "");
    item_property(app->pid(), "Id");  // let the app's loop run the activation
    wait_until([&] { return !x11.window_viewable(app->pid()); }, 2s);
  }
  ASSERT_FALSE(x11.window_viewable(app->pid()));
  EXPECT_TRUE(app->running());
  EXPECT_TRUE(std::filesystem::exists(home.lock_file()));

  ASSERT_EQ(activate(app->pid()), "");
  EXPECT_TRUE(wait_until([&] { return x11.window_viewable(app->pid()); }, kPatience));

  quit_from_menu(*app);
}

TEST_F(TrayApp, MinimizedStartKeepsTheWindowHiddenUntilActivated) {
  auto app = start({"--minimized"}, "minimized");
  ASSERT_TRUE(app->running()) << app->stderr_text();
  // Set-up has run once the item answers; from then on the window stays hidden.
  EXPECT_EQ(item_property(app->pid(), "Id"), "tabrelle-main-tray");
  EXPECT_TRUE(wait_until([&] { return !x11.window_viewable(app->pid()); }, kPatience));
  EXPECT_FALSE(wait_until([&] { return x11.window_viewable(app->pid()); }, 300ms));

  ASSERT_EQ(activate(app->pid()), "");
  EXPECT_TRUE(wait_until([&] { return x11.window_viewable(app->pid()); }, kPatience));
  quit_from_menu(*app);
}

// A second start brings the running window forward and ends with code 0;
// without a session bus to reach the first it is refused as before.
TEST_F(TrayApp, SecondStartShowsTheRunningWindowOrIsRefusedWithoutABus) {
  auto first = start({}, "first");
  ASSERT_TRUE(first->running()) << first->stderr_text();
  const std::string pid_text = read_text(home.lock_file());
  EXPECT_EQ(pid_text, std::to_string(first->pid()));
  ASSERT_TRUE(wait_until([&] { return x11.window_viewable(first->pid()); }));
  item_property(first->pid(), "Id");  // the registration's answer has arrived
  ASSERT_TRUE(x11.close_window(first->pid()));
  ASSERT_TRUE(wait_until([&] { return !x11.window_viewable(first->pid()); }, 10s));

  ChildProcess second(app_binary(), {}, home.environment(), home.root(), "second");
  EXPECT_EQ(second.wait_exit(kPatience), std::optional<int>(0)) << second.stderr_text();
  EXPECT_EQ(second.stderr_text(), "Tabrelle is already running (PID " + pid_text +
                                      "): its window was brought forward.\n");
  EXPECT_TRUE(wait_until([&] { return x11.window_viewable(first->pid()); }, kPatience));
  EXPECT_EQ(read_text(home.lock_file()), pid_text);

  auto no_bus = home.environment();
  std::erase_if(no_bus,
                [](const std::string& e) { return e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0; });
  no_bus.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home.root() / "no-bus").string());
  ChildProcess refused(app_binary(), {}, no_bus, home.root(), "refused");
  EXPECT_EQ(refused.wait_exit(kPatience), std::optional<int>(1));
  EXPECT_EQ(refused.stderr_text(),
            "Tabrelle is already running (PID " + pid_text + "). Close it first.\n");
  EXPECT_EQ(read_text(home.lock_file()), pid_text);
  EXPECT_TRUE(first->running());
  quit_from_menu(*first);
}

// Closing the window with a host hides it; the process and the lock stay.
TEST_F(TrayApp, WithAHostClosingTheWindowHidesIt) {
  auto app = start({}, "close-hides");
  ASSERT_TRUE(app->running()) << app->stderr_text();
  ASSERT_TRUE(wait_until([&] { return x11.window_viewable(app->pid()); }));
  // The watcher's answer to the registration has arrived: the icon is shown.
  EXPECT_EQ(item_property(app->pid(), "Id"), "tabrelle-main-tray");
  ASSERT_TRUE(x11.close_window(app->pid()));
  EXPECT_TRUE(wait_until([&] { return !x11.window_viewable(app->pid()); }, kPatience));
  EXPECT_TRUE(app->running());
  EXPECT_TRUE(std::filesystem::exists(home.lock_file()));
  quit_from_menu(*app);
}

// No panel shows the icon: the window must never be hidden, or nothing could
// bring it back while the process kept the lock.
struct NoTrayHost : TrayApp {
  void SetUp() override {
    TrayApp::SetUp();
    watcher().set_host_registered(false);
  }
  void TearDown() override { watcher().set_host_registered(true); }
};

TEST_F(NoTrayHost, MinimizedStartShowsTheWindowAndClosingItQuits) {
  auto app = start({"--minimized"}, "no-host");
  ASSERT_TRUE(app->running()) << app->stderr_text();
  EXPECT_TRUE(wait_until([&] { return x11.window_viewable(app->pid()); }, kPatience));
  ASSERT_TRUE(std::filesystem::exists(home.lock_file()));

  // No workbook has unsaved changes: the close quits (the page, if it
  // listens already, completes it through the window's destruction).
  ASSERT_TRUE(x11.close_window(app->pid()));
  EXPECT_EQ(app->wait_exit(kPatience), std::optional<int>(0)) << app->stderr_text();
  EXPECT_FALSE(std::filesystem::exists(home.lock_file()));
  EXPECT_NE(app->stdout_text().find("no tray host is watching"), std::string::npos)
      << app->stdout_text();

  // The next start is not refused.
  auto next = start({}, "no-host-next");
  EXPECT_TRUE(next->running()) << next->stderr_text();
  ASSERT_TRUE(wait_until([&] { return x11.window_viewable(next->pid()); }));
  ASSERT_TRUE(x11.close_window(next->pid()));
  EXPECT_EQ(next->wait_exit(kPatience), std::optional<int>(0)) << next->stderr_text();
}

}  // namespace
}  // namespace tabrelle::apptest
