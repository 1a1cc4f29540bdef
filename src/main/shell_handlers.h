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

// "quit" releases the lock and asks the event loop to exit with code 0.
void handle_menu_event(AppHandle& app, const ReleaseLock& release_lock, std::string_view item_id);

// What closing the main window does. Hiding it is only safe while a tray host
// (the panel that shows the icon) watches: without one nothing could bring
// the window back, while the process would keep the lock and refuse the next
// start.
enum class CloseBehaviour { HideToTray, QuitApplication };
CloseBehaviour close_behaviour(bool tray_host_watching);
// One line for the log saying which behaviour applies.
std::string_view close_behaviour_text(CloseBehaviour behaviour);

struct CloseRequestContext {
  CloseBehaviour behaviour = CloseBehaviour::HideToTray;
  // The page listens to close requests: its unsaved-changes step runs first
  // and completes the close by asking for the window's destruction.
  bool page_listens = false;
};

// Returns true when the window's close must be prevented. With a tray host a
// close request hides the window. Without one it ends the application as the
// tray's Quit does, unless the page listens: then the window stays and the
// page's own step decides (see page_may_destroy_window).
bool handle_window_event(WindowOps& window, AppHandle& app, const ReleaseLock& release_lock,
                         WindowEvent event, const CloseRequestContext& close = {});

// Whether the page's window destruction request is honoured: only when
// closing ends the application anyway (no tray host). With a host the page
// is never granted it, so the window stays hidden in the tray.
bool page_may_destroy_window(CloseBehaviour behaviour);

// An exit request releases the lock; the exit is never prevented.
void handle_run_event(const ReleaseLock& release_lock, RunEvent event);

// True when one of the arguments (program path included) is exactly "--minimized".
// Set-up honours it only with a tray host, since a hidden window could not be shown.
bool has_minimized_flag(std::span<const std::string> args);

}  // namespace tabrelle
