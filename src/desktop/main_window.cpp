/*
 * Wraps a top-level GTK window and turns its close and destroy signals into events for one
 * handler. The window pointer is the state everything shares: it becomes null once the window is
 * destroyed, and later calls check it first. Those that return a result then report an error,
 * while the rest do nothing.
 */
#include "desktop/main_window.h"

namespace tabrelle::desktop {
namespace {

std::unexpected<std::string> gone() {
  return std::unexpected(std::string("the window no longer exists"));
}

}  // namespace

MainWindow::MainWindow(const MainWindowConfig& config, GtkWidget* content, EventHandler on_event)
    : on_event_(std::move(on_event)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  // GTK heeds only the hint fields named by the flags, here the minimum size.
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, TRUE);
  if (config.icon != nullptr) gtk_window_set_icon(window_, config.icon);
  if (content != nullptr) gtk_container_add(GTK_CONTAINER(window_), content);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    // Disconnecting first keeps the destroy signal from calling back into an object that is being
    // torn down, so the handler gets no Destroyed event on this path.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    window_ = nullptr;
  }
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // TRUE stops GTK's default response, which destroys the window. Without a handler the close goes
  // ahead.
  return (w->on_event_ && w->on_event_(WindowEvent::CloseRequested)) ? TRUE : FALSE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  // Cleared before the handler runs, so calls the handler makes on this object already find the
  // window gone.
  w->window_ = nullptr;
  if (w->on_event_) w->on_event_(WindowEvent::Destroyed);
}

std::expected<bool, std::string> MainWindow::is_visible() {
  if (!window_) return gone();
  return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}

std::expected<bool, std::string> MainWindow::is_minimized() {
  if (!window_) return gone();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // There is no GdkWindow until the widget is realized; a window never shown so far counts as not
  // minimized.
  if (gdk == nullptr) return false;
  return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

std::expected<bool, std::string> MainWindow::is_focused() {
  if (!window_) return gone();
  return gtk_window_is_active(window_) != FALSE;
}

std::expected<void, std::string> MainWindow::show() {
  if (!window_) return gone();
  // Shows the content along with the window, since GTK 3 widgets start hidden.
  gtk_widget_show_all(GTK_WIDGET(window_));
  return {};
}

std::expected<void, std::string> MainWindow::hide() {
  if (!window_) return gone();
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

std::expected<void, std::string> MainWindow::unminimize() {
  if (!window_) return gone();
  gtk_window_deiconify(window_);
  return {};
}

std::expected<void, std::string> MainWindow::set_focus() {
  if (!window_) return gone();
  gtk_window_present(window_);
  return {};
}

void MainWindow::minimize() {
  if (window_) gtk_window_iconify(window_);
}

void MainWindow::maximize() {
  if (window_) gtk_window_maximize(window_);
}

void MainWindow::request_close() {
  // This goes through the delete-event signal, so the event handler can still prevent the close.
  if (window_) gtk_window_close(window_);
}

void MainWindow::destroy_later() {
  if (!window_) return;
  // The idle callback gets the GtkWindow with a reference of its own instead of this object, so it
  // still works if the MainWindow is deleted before the main loop reaches it. The callback drops
  // that reference and runs once.
  g_idle_add(
      +[](gpointer window) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(window));
        g_object_unref(window);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window_));
}

}  // namespace tabrelle::desktop
