/*
 * Turns tray, menu, window and run-loop events into window calls or a quit. A close request either
 * hides the window or ends the application, depending on the CloseBehaviour the caller passes in.
 * One shutdown can reach the lock release several times, through quit_application, the exit
 * request and the window's destruction, so the callback must tolerate repeats.
 */
#include "main/shell_handlers.h"

#include "util/app_constants.h"

namespace tabrelle {
namespace {

// A failed query counts as false: when visibility or focus cannot be read, a tray click brings the
// window forward instead of hiding it.
bool answer_or_false(const std::expected<bool, std::string>& answer) {
  return answer.has_value() && *answer;
}

}  // namespace

void quit_application(AppHandle& app, const ReleaseLock& release_lock) {
  if (release_lock) release_lock();
  app.request_exit(0);
}

void bring_forward(WindowOps& window) {
  // Read before show(), so the answer describes the window as it was found.
  const bool minimized = answer_or_false(window.is_minimized());
  (void)window.show();
  if (minimized) (void)window.unminimize();
  (void)window.set_focus();
}

void handle_tray_click(const WindowLookup& windows, const TrayIconEvent& event) {
  // Press and release are separate events; reacting to Up alone keeps one click from toggling the
  // window twice.
  if (event.kind != TrayIconEvent::Kind::Click || event.button != MouseButton::Left ||
      event.state != ButtonState::Up) {
    return;
  }
  WindowOps* window = windows ? windows(context::kMainWindowLabel) : nullptr;
  if (window == nullptr) return;

  const bool visible = answer_or_false(window->is_visible());
  const bool minimized = answer_or_false(window->is_minimized());
  const bool focused = answer_or_false(window->is_focused());
  if (visible && !minimized && focused) {
    (void)window->hide();
    return;
  }
  bring_forward(*window);
}

void handle_menu_event(const QuitRequest& request_quit, std::string_view item_id) {
  if (item_id != kQuitItemId || !request_quit) return;
  request_quit();
}

CloseBehaviour close_behaviour(bool tray_icon_shown) {
  return tray_icon_shown ? CloseBehaviour::HideToTray : CloseBehaviour::QuitApplication;
}

std::string_view close_behaviour_text(CloseBehaviour behaviour) {
  return behaviour == CloseBehaviour::HideToTray
             ? "a tray host is watching: closing the window hides it in the tray"
             : "no tray host is watching: closing the window quits the application and "
               "--minimized is ignored";
}

bool page_may_destroy_window(bool quit_requested) {
  return quit_requested;
}

bool handle_window_event(WindowOps& window, AppHandle& app, const ReleaseLock& release_lock,
                         WindowEvent event, const CloseRequestContext& close) {
  switch (event) {
    case WindowEvent::CloseRequested:
      if (close.behaviour == CloseBehaviour::HideToTray) {
        (void)window.hide();
      } else if (!close.page_listens) {
        quit_application(app, release_lock);
      }
      // True even after quit_application: the exit goes through the event loop, not through this
      // window closing.
      return true;
    case WindowEvent::Destroyed:
      if (release_lock) release_lock();
      return false;
    default:
      return false;
  }
}

void handle_run_event(const ReleaseLock& release_lock, RunEvent event) {
  if (event == RunEvent::ExitRequested && release_lock) release_lock();
}

bool has_minimized_flag(std::span<const std::string> args) {
  for (const auto& arg : args) {
    if (arg == kMinimizedFlag) return true;
  }
  return false;
}

}  // namespace tabrelle
