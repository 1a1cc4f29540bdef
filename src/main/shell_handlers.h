#pragma once
// Tray, menu, window and run-loop handlers: the tray-resident behaviour of the
// application. They hold no state and touch the display only through WindowOps.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "main/app_handle.h"
#include "main/window_ops.h"

namespace tabrelle {

inline constexpr std::string_view kTrayId = "tabrelle-main-tray";
inline constexpr std::string_view kQuitItemId = "quit";
inline constexpr std::string_view kQuitItemText = "Quit";
inline constexpr std::string_view kMinimizedFlag = "--minimized";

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

// Returns true when the window's close must be prevented (a close request is
// turned into hiding the window).
bool handle_window_event(WindowOps& window, const ReleaseLock& release_lock, WindowEvent event);

// An exit request releases the lock; the exit is never prevented.
void handle_run_event(const ReleaseLock& release_lock, RunEvent event);

// True when one of the arguments (program path included) is exactly "--minimized".
bool has_minimized_flag(std::span<const std::string> args);

}  // namespace tabrelle
