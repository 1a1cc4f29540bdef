/*
 * Checks how the app reacts to its tray icon, tray menu, window and run events, and in what order
 * it sets itself up. The handlers get their window, app and lock release passed in, so the tests
 * hand them fakes that record each call and then compare the records. FakeWindow serves the window
 * and tray tests as well as SetupRecorder, which builds the environment for setup_app.
 */
#include "main/shell_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/setup_app.h"
#include "support/fake_app.h"

namespace tabrelle {
namespace {

// A window whose answers the test sets and whose operations it records.
class FakeWindow : public WindowOps {
 public:
  bool visible = true, minimized = false, focused = false;
  // Makes the three state queries return an error in place of the values set above.
  bool fail_queries = false;
  std::vector<std::string> ops;

  std::expected<bool, std::string> is_visible() override { return answer(visible); }
  std::expected<bool, std::string> is_minimized() override { return answer(minimized); }
  std::expected<bool, std::string> is_focused() override { return answer(focused); }
  std::expected<void, std::string> show() override { return record("show"); }
  std::expected<void, std::string> hide() override { return record("hide"); }
  std::expected<void, std::string> unminimize() override { return record("unminimize"); }
  std::expected<void, std::string> set_focus() override { return record("set_focus"); }

 private:
  std::expected<bool, std::string> answer(bool value) {
    if (fail_queries) return std::unexpected(std::string("query failed"));
    return value;
  }
  // Notes the operation and then reports a failure. A handler that stopped at the first error
  // would leave later operations out of ops, and the expected lists would not match.
  std::expected<void, std::string> record(const char* op) {
    ops.emplace_back(op);
    return std::unexpected(std::string("operation failed"));  // failures are ignored
  }
};

// Knows only the label "main". The result refers to the window, which therefore has to outlive it.
WindowLookup lookup(FakeWindow& window) {
  return [&window](std::string_view label) -> WindowOps* {
    return label == "main" ? &window : nullptr;
  };
}

// Relies on the defaults of TrayIconEvent, which describe the release of the left button in a
// click.
TrayIconEvent left_up() {
  return {};
}

TEST(TrayClick, TogglesTheMainWindowByItsState) {
  struct Case {
    const char* name;
    bool visible, minimized, focused, fail_queries;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> restore = {"show", "set_focus"};
  const std::vector<std::string> restore_minimized = {"show", "unminimize", "set_focus"};
  // The window is hidden only when it is visible, focused and not minimised; otherwise it is
  // restored, with unminimize added if needed. In the last case the flags alone would hide it, but
  // the failed queries read as false: it is restored, and without unminimize.
  const Case cases[] = {
      {"visible, focused", true, false, true, false, {"hide"}},
      {"visible, not focused", true, false, false, false, restore},
      {"hidden", false, false, false, false, restore},
      {"hidden but reports focus", false, false, true, false, restore},
      {"minimised and focused", true, true, true, false, restore_minimized},
      {"queries fail count as false", true, false, true, true, restore},
  };
  for (const auto& c : cases) {
    FakeWindow window;
    window.visible = c.visible;
    window.minimized = c.minimized;
    window.focused = c.focused;
    window.fail_queries = c.fail_queries;
    handle_tray_click(lookup(window), left_up());
    EXPECT_EQ(window.ops, c.expected) << c.name;
  }
}

TEST(TrayClick, IgnoresEverythingButALeftButtonRelease) {
  using Kind = TrayIconEvent::Kind;
  // Each event differs from left_up() in its kind, its button or its button state.
  const TrayIconEvent ignored[] = {
      {Kind::Click, MouseButton::Left, ButtonState::Down},
      {Kind::Click, MouseButton::Right, ButtonState::Up},
      {Kind::Click, MouseButton::Middle, ButtonState::Up},
      {Kind::DoubleClick, MouseButton::Left, ButtonState::Up},
      {Kind::Enter, MouseButton::Left, ButtonState::Up},
      {Kind::Move, MouseButton::Left, ButtonState::Up},
      {Kind::Leave, MouseButton::Left, ButtonState::Up},
  };
  for (const auto& event : ignored) {
    FakeWindow window;
    // A hidden window would be shown by any event that was wrongly accepted, and that would leave
    // a trace in ops.
    window.visible = false;
    handle_tray_click(lookup(window), event);
    EXPECT_TRUE(window.ops.empty());
  }
}

TEST(TrayClick, DoesNothingWithoutTheMainWindow) {
  handle_tray_click([](std::string_view) -> WindowOps* { return nullptr; }, left_up());
  // An empty lookup has to be noticed before it is called. There is nothing to compare here: the
  // test passes when both calls return.
  handle_tray_click(WindowLookup{}, left_up());
}

// The tray's Quit only asks to quit: the page's unsaved-changes step decides.
TEST(MenuEvent, QuitAsksToQuitAndNothingElseDoes) {
  int requests = 0;
  const QuitRequest request = [&] { ++requests; };
  handle_menu_event(request, "quit");
  EXPECT_EQ(requests, 1);
  // The id is compared exactly, so another letter case or a trailing space asks for nothing.
  handle_menu_event(request, "Quit");
  handle_menu_event(request, "quit ");
  // The id is right but there is nothing to call, so the handler must check the request first.
  handle_menu_event(QuitRequest{}, "quit");
  EXPECT_EQ(requests, 1);
}

TEST(QuitApplication, ReleasesTheLockThenExitsWithZero) {
  testing::FakeApp app;
  std::vector<std::string> order;
  quit_application(app, [&] { order.push_back("release"); });
  EXPECT_EQ(order, std::vector<std::string>{"release"});
  EXPECT_EQ(app.exit_codes(), std::vector<int>{0});
}

TEST(WindowEvent, WithATrayHostCloseHidesDestroyReleasesOthersIgnored) {
  int releases = 0;
  ReleaseLock release = [&] { ++releases; };
  testing::FakeApp app;
  // The second field says whether the page listens for the close. It is true here, and the window
  // is hidden all the same.
  const CloseRequestContext tray{CloseBehaviour::HideToTray, true};

  FakeWindow window;
  // True means the close has been dealt with: the window is hidden instead, and the lock stays
  // held because the app runs on.
  EXPECT_TRUE(handle_window_event(window, app, release, WindowEvent::CloseRequested, tray));
  EXPECT_EQ(window.ops, std::vector<std::string>{"hide"});
  EXPECT_EQ(releases, 0);

  FakeWindow destroyed;
  EXPECT_FALSE(handle_window_event(destroyed, app, release, WindowEvent::Destroyed, tray));
  EXPECT_EQ(releases, 1);
  EXPECT_TRUE(destroyed.ops.empty());

  // Each event gets a fresh window, so an operation would show up under the event that caused it.
  // The release count stays at the 1 that Destroyed left.
  for (auto event : {WindowEvent::Resized, WindowEvent::Moved, WindowEvent::Focused,
                     WindowEvent::ScaleChanged, WindowEvent::Other}) {
    FakeWindow w;
    EXPECT_FALSE(handle_window_event(w, app, release, event, tray));
    EXPECT_TRUE(w.ops.empty());
  }
  EXPECT_EQ(releases, 1);
  EXPECT_TRUE(app.exit_codes().empty());
}

// Only a quit that was asked for lets the page end the window: hiding in the
// tray never reaches the page, so nothing else can complete a close.
TEST(WindowEvent, ThePageEndsTheWindowOnlyAfterAQuitRequest) {
  EXPECT_FALSE(page_may_destroy_window(false));
  EXPECT_TRUE(page_may_destroy_window(true));
}

// Without a tray host a hidden window could never come back: closing never
// hides it. The page's unsaved-changes step runs first when the page listens,
// and completes the close through the window's destruction; with no listener
// the close quits at once, the way the tray's Quit does.
TEST(WindowEvent, WithoutATrayHostCloseQuitsAfterThePage) {
  EXPECT_EQ(close_behaviour(false), CloseBehaviour::QuitApplication);
  EXPECT_EQ(close_behaviour(true), CloseBehaviour::HideToTray);

  std::vector<std::string> order;
  ReleaseLock release = [&] { order.push_back("release"); };

  testing::FakeApp no_listener;
  FakeWindow window;
  // With no page to ask, the handler itself releases the lock and asks for exit code 0. It does
  // not touch the window.
  EXPECT_TRUE(handle_window_event(window, no_listener, release, WindowEvent::CloseRequested,
                                  {CloseBehaviour::QuitApplication, false}));
  EXPECT_TRUE(window.ops.empty());
  EXPECT_EQ(order, std::vector<std::string>{"release"});
  EXPECT_EQ(no_listener.exit_codes(), std::vector<int>{0});

  // Both halves share the release callback, so the first half's entry has to go before the second
  // is checked.
  order.clear();
  testing::FakeApp listening;
  FakeWindow kept;
  // The close is held back, but nothing final has happened yet: the lock is kept and no exit is
  // asked for, so the page can still decide to stay open.
  EXPECT_TRUE(handle_window_event(kept, listening, release, WindowEvent::CloseRequested,
                                  {CloseBehaviour::QuitApplication, true}));
  EXPECT_TRUE(kept.ops.empty());  // stays visible for the page's dialog
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(listening.exit_codes().empty());

  // The page's destruction request ends the window; its destruction then
  // releases the lock (the event loop ends with no window left).
  EXPECT_FALSE(handle_window_event(kept, listening, release, WindowEvent::Destroyed,
                                   {CloseBehaviour::QuitApplication, true}));
  EXPECT_EQ(order, std::vector<std::string>{"release"});
}

// Releases are counted across all the events. Even RunEvent::Exit adds none; the single release
// belongs to ExitRequested.
TEST(RunEvent, OnlyAnExitRequestReleasesTheLock) {
  int releases = 0;
  ReleaseLock release = [&] { ++releases; };
  for (auto event :
       {RunEvent::Exit, RunEvent::WindowEvent, RunEvent::WebviewEvent, RunEvent::Ready,
        RunEvent::Resumed, RunEvent::MainEventsCleared, RunEvent::MenuEvent, RunEvent::TrayEvent}) {
    handle_run_event(release, event);
  }
  EXPECT_EQ(releases, 0);
  handle_run_event(release, RunEvent::ExitRequested);
  EXPECT_EQ(releases, 1);
}

TEST(MinimizedFlag, MatchesOnlyTheExactArgument) {
  struct Case {
    std::vector<std::string> args;
    bool expected;
  };
  // A whole argument has to match, in exact letter case and without a value or extra spaces. It
  // may stand anywhere in the list.
  const Case cases[] = {
      {{"/usr/bin/tabrelle"}, false},
      {{"/usr/bin/tabrelle", "--minimized"}, true},
      {{"/usr/bin/tabrelle", "--other", "--minimized"}, true},
      {{"--minimized"}, true},  // the program path counts too
      {{"/usr/bin/tabrelle", "--Minimized"}, false},
      {{"/usr/bin/tabrelle", "--minimized=1"}, false},
      {{"/usr/bin/tabrelle", " --minimized"}, false},
      {{"/usr/bin/tabrelle", "-minimized"}, false},
  };
  // The last argument labels a failure, so no case may have an empty argument list.
  for (const auto& c : cases) EXPECT_EQ(has_minimized_flag(c.args), c.expected) << c.args.back();
}

// ---- set-up ----------------------------------------------------------------

struct SetupRecorder {
  std::vector<std::string> steps;
  FakeWindow window;
  bool tray_host = true;
  // An empty text lets the step succeed; any other text becomes the error it returns. The same
  // goes for database_error.
  std::string tray_error;
  std::string database_error;

  SetupEnv env(std::vector<std::string> args) {
    SetupEnv env;
    env.args = std::move(args);
    env.windows = lookup(window);
    env.build_tray = [this](const TraySpec& spec) -> std::expected<void, std::string> {
      // Recorded before the error is looked at, so a failing step still appears in the list.
      steps.push_back("tray:" + spec.id);
      if (!tray_error.empty()) return std::unexpected(tray_error);
      return {};
    };
    // Read when set-up asks, not when env() is called. The question is not recorded as a step.
    env.tray_host_watching = [this] { return tray_host; };
    env.open_database = [this]() -> std::expected<void, std::string> {
      steps.push_back("database");
      if (!database_error.empty()) return std::unexpected(database_error);
      return {};
    };
    env.load_model_settings = [this] { steps.push_back("models"); };
    env.start_update_check = [this] { steps.push_back("update-check"); };
    return env;
  }
};

TEST(SetupApp, RunsItsStepsInOrder) {
  SetupRecorder r;
  ASSERT_TRUE(setup_app(r.env({"/bin/tabrelle"})));
  // The window keeps its own list of operations, so this compares the order of the four callbacks,
  // and the line below checks the window separately.
  EXPECT_EQ(r.steps, (std::vector<std::string>{"tray:tabrelle-main-tray", "database", "models",
                                               "update-check"}));
  EXPECT_EQ(r.window.ops, std::vector<std::string>{"show"});
}

TEST(SetupApp, MinimizedStartHidesTheWindowOnlyWithATrayHost) {
  struct Case {
    const char* name;
    bool host;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  // Hiding needs both the argument and a tray host. Without a host nothing could bring the window
  // back, so --minimized is ignored and the window is shown.
  const Case cases[] = {
      {"host, minimized", true, {"/bin/tabrelle", "--minimized"}, {"hide"}},
      {"no host, minimized", false, {"/bin/tabrelle", "--minimized"}, {"show"}},
      {"no host, plain", false, {"/bin/tabrelle"}, {"show"}},
  };
  for (const auto& c : cases) {
    SetupRecorder r;
    r.tray_host = c.host;
    ASSERT_TRUE(setup_app(r.env(c.args))) << c.name;
    EXPECT_EQ(r.window.ops, c.expected) << c.name;
  }
  // Without the question answered (no tray at all) there is no host.
  SetupRecorder r;
  auto env = r.env({"/bin/tabrelle", "--minimized"});
  env.tray_host_watching = nullptr;
  ASSERT_TRUE(setup_app(env));
  EXPECT_EQ(r.window.ops, std::vector<std::string>{"show"});
}

TEST(SetupApp, TrayFailureIsFatalBeforeAnythingElse) {
  SetupRecorder r;
  r.tray_error = "no menu";
  auto result = setup_app(r.env({"/bin/tabrelle"}));
  ASSERT_FALSE(result);
  // A tray error gets this prefix from setup_app, unlike a database error, which is passed on as
  // it is.
  EXPECT_EQ(result.error(), "Failed to setup app: no menu");
  EXPECT_EQ(r.steps, std::vector<std::string>{"tray:tabrelle-main-tray"});
  // Set-up stopped before it reached the window, so it was neither shown nor hidden.
  EXPECT_TRUE(r.window.ops.empty());
}

TEST(SetupApp, DatabaseFailureKeepsItsOwnMessageAndStopsSetUp) {
  SetupRecorder r;
  r.database_error = "Database initialization failed: disk I/O error";
  auto result = setup_app(r.env({"/bin/tabrelle"}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Database initialization failed: disk I/O error");
  // The failing database step is the last one: the model settings are not loaded and the update
  // check does not start.
  EXPECT_EQ(r.steps, (std::vector<std::string>{"tray:tabrelle-main-tray", "database"}));
}

TEST(SetupApp, TrayIsOneEnabledQuitItemWithoutLeftClickMenu) {
  const TraySpec spec = main_tray_spec();
  EXPECT_EQ(spec.id, "tabrelle-main-tray");
  ASSERT_EQ(spec.menu.size(), 1u);
  // handle_menu_event acts on exactly this id, so the two have to change together.
  EXPECT_EQ(spec.menu[0].id, "quit");
  EXPECT_EQ(spec.menu[0].text, "Quit");
  EXPECT_TRUE(spec.menu[0].enabled);
  // A left click toggles the main window through handle_tray_click, so it must not open the menu
  // as well.
  EXPECT_FALSE(spec.menu_on_left_click);
}

}  // namespace
}  // namespace tabrelle
