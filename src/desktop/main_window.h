#pragma once
// The one window "main": a GtkWindow holding the page's web view.
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "main/shell_handlers.h"
#include "main/window_ops.h"

namespace tabrelle::desktop {

struct MainWindowConfig {
  std::string title = "Tabrelle";
  int width = 1200;
  int height = 720;
  int min_width = 800;
  int min_height = 600;
  GdkPixbuf* icon = nullptr;  // not owned
};

class MainWindow : public WindowOps {
 public:
  // `on_event` sees every window event; returning true prevents a close.
  using EventHandler = std::function<bool(WindowEvent)>;

  MainWindow(const MainWindowConfig& config, GtkWidget* content, EventHandler on_event);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* gtk_window() const { return window_; }
  bool alive() const { return window_ != nullptr; }

  std::expected<bool, std::string> is_visible() override;
  std::expected<bool, std::string> is_minimized() override;
  std::expected<bool, std::string> is_focused() override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> unminimize() override;
  std::expected<void, std::string> set_focus() override;

  void minimize();
  void maximize();
  // Raises the same close request as the title bar's close button.
  void request_close();
  // Destroys the window from the main loop's next turn (never inside a signal
  // of its own web view); the destroy handler then ends the application.
  void destroy_later();

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  GtkWindow* window_ = nullptr;
  EventHandler on_event_;
};

}  // namespace tabrelle::desktop
