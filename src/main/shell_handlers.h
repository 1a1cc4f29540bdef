#pragma once
// Tray, menu, window and run-loop handlers: the tray-resident behaviour of the
// application. They hold no state and touch the display only through WindowOps.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "configuration/app_handle.h"
#include "main/window_ops.h"

namespace tabrelle {

inline constexpr std::string_view kTrayId = "tabrelle-main-tray";
inline constexpr std::string_view kQuitItemId = "quit";
inline constexpr std::string_view kQuitItemText = "Quit";
inline constexpr std::string_view kMinimizedFlag = "--minimized";
inline constexpr std::string_view kWindowDestroyCommand = "plugin:window|destroy";

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

enum class WindowEvent { CloseRequested, Destroyed, Resized, Moved, Focused, ScaleChanged, Other };

enum class RunEvent {
  Exit,
  ExitRequested,
  WindowEvent,
  WebviewEvent,
  Ready,
  Resumed,
  MainEventsCleared,
  MenuEvent,
  TrayEvent
};

// Removes the single-instance lock file; safe to call more than once.
using ReleaseLock = std::function<void()>;

// A left click (on release) hides the main window when it is visible, not
// minimised and focused; otherwise it shows, restores and focuses it.
void handle_tray_click(const WindowLookup& windows, const TrayIconEvent& event);

// Shows the window, restores it when minimised and gives it the focus.
void bring_forward(WindowOps& window);

// Asks to quit the application: the page's unsaved-changes step runs first
// when the page listens (see DesktopApp::request_quit).
using QuitRequest = std::function<void()>;

// "quit" asks to quit; the quit itself waits for the page's unsaved-changes step.
void handle_menu_event(const QuitRequest& request_quit, std::string_view item_id);

// Ends the application as the page's step allows it: the lock goes first,
// then the event loop ends with code 0.
void quit_application(AppHandle& app, const ReleaseLock& release_lock);

// What closing the main window does. Hiding it is only safe while the tray
// icon is shown (registered with the watcher, and a tray host watches):
// otherwise nothing could bring the window back.
enum class CloseBehaviour { HideToTray, QuitApplication };
CloseBehaviour close_behaviour(bool tray_icon_shown);
// One line for the log saying which behaviour applies.
std::string_view close_behaviour_text(CloseBehaviour behaviour);

struct CloseRequestContext {
  CloseBehaviour behaviour = CloseBehaviour::HideToTray;
  // The page listens to close requests: its unsaved-changes step runs first
  // and completes the close by asking for the window's destruction.
  bool page_listens = false;
};

// Returns true when the window's close must be prevented. While the tray icon
// is shown a close request hides the window: closing to the tray is not
// quitting, and the page is not involved. Without the icon it ends the
// application, unless the page listens: then the window stays and the
// caller hands the quit to the page's own step.
bool handle_window_event(WindowOps& window, AppHandle& app, const ReleaseLock& release_lock,
                         WindowEvent event, const CloseRequestContext& close = {});

// Whether the page's window destruction request is honoured: only once a
// quit was asked for (the window's close without a tray icon, the tray's
// Quit, the session's end, another instance's request), so that the page's
// unsaved-changes step completes that quit and nothing else.
bool page_may_destroy_window(bool quit_requested);

// An exit request releases the lock; the exit is never prevented.
void handle_run_event(const ReleaseLock& release_lock, RunEvent event);

// True when one of the arguments (program path included) is exactly "--minimized".
// Set-up honours it only with a tray host, since a hidden window could not be shown.
bool has_minimized_flag(std::span<const std::string> args);

}  // namespace tabrelle
