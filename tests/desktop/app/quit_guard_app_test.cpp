// Quitting with an unsaved edit from the tray's Quit and at the end of the
// session (SIGTERM).
// Each brings the window forward with the page's unsaved-changes dialog, once;
// closing the window into the tray asks nothing. Cancel keeps everything,
// Discard quits.
#include <gtest/gtest.h>
#include <signal.h>

#include "fake_watcher.h"
#include "workspace_app_fixture.h"

namespace tabrelle::apptest {
namespace {

constexpr const char* kDialogs =
    "return document.querySelectorAll('[role=\"dialog\"][aria-label=\"Unsaved changes\"]')"
    ".length;";
constexpr const char* kDirty = "return !!document.querySelector('[data-testid=\"tab-dirty\"]');";

struct QuitGuardApp : WorkspaceApp {
  X11Probe x11;

  void SetUp() override {
    // The watcher must be on the bus before the application registers its icon.
    ASSERT_TRUE(shared_watcher().ready());
    WorkspaceApp::SetUp();
  }

  std::string item() const {
    return "org.kde.StatusNotifierItem-" + std::to_string(app_pid) + "-1";
  }

  std::string call_item(const char* path, const char* iface, const char* method, GVariant* params) {
    return shared_watcher().call(item(), path, iface, method, params);
  }

  // The dialog is up once, in a window a person can see.
  void asks_once_on_screen(const char* shot) {
    ASSERT_TRUE(page_reaches(kDialogs, 1, 30s)) << page(kDialogs).dump();
    EXPECT_TRUE(wait_until([&] { return x11.window_viewable(app_pid); }, 20s));
    EXPECT_TRUE(painted_screenshot(shot));
    ASSERT_TRUE(click_button("Cancel"));
    ASSERT_TRUE(page_reaches(kDialogs, 0, 10s));
    EXPECT_TRUE(process_alive(app_pid));
    EXPECT_EQ(page(kDirty), true);
  }
};

TEST_F(QuitGuardApp, EveryWayOfQuittingAsksAboutTheUnsavedEditAndClosingToTheTrayDoesNot) {
  ASSERT_NO_FATAL_FAILURE(new_blank_with_edit(0, 0, "unsaved edit"));
  ASSERT_TRUE(page_reaches(kDirty, true, 60s));
  ASSERT_TRUE(wait_until([&] { return shared_watcher().has_item(item()); }));
  // An answer from the item: the application has taken the watcher's reply
  // to its registration (sent before it), so its icon counts as shown.
  GVariant* id = nullptr;
  ASSERT_EQ(
      shared_watcher().call(item(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), &id),
      "");
  g_variant_unref(id);

  // Closing to the tray is not quitting: hidden, no dialog.
  ASSERT_TRUE(x11.close_window(app_pid));
  ASSERT_TRUE(wait_until([&] { return !x11.window_viewable(app_pid); }, 20s));
  std::this_thread::sleep_for(500ms);  // a dialog raised by the close would be up by now
  EXPECT_EQ(page(kDialogs), 0);

  // The tray's Quit, from the hidden window: it comes forward with the dialog.
  ASSERT_EQ(call_item("/MenuBar", "com.canonical.dbusmenu", "Event",
                      g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0u)),
            "");
  asks_once_on_screen("quit-from-tray.png");

  // The session ends.
  ASSERT_EQ(::kill(app_pid, SIGTERM), 0);
  asks_once_on_screen("quit-at-session-end.png");

  // The tray's Quit once more; Discard then quits.
  ASSERT_EQ(call_item("/MenuBar", "com.canonical.dbusmenu", "Event",
                      g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0u)),
            "");
  ASSERT_TRUE(page_reaches(kDialogs, 1, 30s));

  // Discard quits: the process ends and the lock goes. The application may
  // end before the click's script has answered, so its answer is not asked for.
  (void)click_button("Discard");
  EXPECT_TRUE(wait_until([&] { return !process_alive(app_pid); }, 60s));
  EXPECT_FALSE(std::filesystem::exists(home.lock_file()));
}

}  // namespace
}  // namespace tabrelle::apptest
