/*
 * Remembers a window's size and maximized state between runs. attach() applies the stored geometry
 * and connects the signals; later changes update current_ and restart one timer, whose expiry
 * writes the file. Destroying the window or this object writes a waiting change at once.
 */
#include "desktop/window_memory.h"

#include "util/log.h"

namespace tabrelle::desktop {
namespace {

constexpr const char* kLogTarget = "tabrelle";
// A drag resizes many times a second: the file is written once it stops.
constexpr guint kQuietMs = 800;

}  // namespace

WindowMemory::WindowMemory(std::filesystem::path file, GeometryBounds bounds)
    : file_(std::move(file)), bounds_(bounds) {}

// window_ is null once the window was destroyed, so the signals are disconnected only from a
// living window.
WindowMemory::~WindowMemory() {
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
  write_pending();
}

// Does nothing without a waiting change, so a second call on shutdown writes nothing.
void WindowMemory::write_pending() {
  if (pending_ == 0) return;
  g_source_remove(pending_);
  pending_ = 0;
  write_now();
}

void WindowMemory::attach(GtkWindow* window) {
  window_ = window;
  std::error_code missing;
  if (std::filesystem::exists(file_, missing)) {
    if (auto remembered = read_window_geometry(file_, bounds_)) {
      current_ = *remembered;
      known_ = true;
      gtk_window_resize(window_, current_.width, current_.height);
      if (current_.maximized) gtk_window_maximize(window_);
    } else {
      log::warn(kLogTarget, "the remembered window size is not used: {}", remembered.error());
    }
  }
  // Connected after the stored values are in current_, so events from the restored size compare
  // equal and cause no write.
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

gboolean WindowMemory::on_configure(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* memory = static_cast<WindowMemory*>(self);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const auto state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  // A maximized, full-screen or tiled window's size is the screen's: the
  // size to come back to is the one it had before.
  if ((state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED |
                GDK_WINDOW_STATE_ICONIFIED)) == 0) {
    int width = 0;
    int height = 0;
    gtk_window_get_size(memory->window_, &width, &height);
    // Configure events also come for moves; without this test each move would restart the timer.
    if (width != memory->current_.width || height != memory->current_.height) {
      memory->current_.width = width;
      memory->current_.height = height;
      memory->known_ = true;
      memory->changed();
    }
  }
  return FALSE;
}

gboolean WindowMemory::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* memory = static_cast<WindowMemory*>(self);
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
    memory->current_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    memory->changed();
  }
  return FALSE;
}

void WindowMemory::on_destroy(GtkWidget*, gpointer self) {
  auto* memory = static_cast<WindowMemory*>(self);
  memory->window_ = nullptr;
  memory->write_pending();
}

// The timer has fired, so its id is cleared before the write; removing it later would name a dead
// source.
gboolean WindowMemory::on_quiet(gpointer self) {
  auto* memory = static_cast<WindowMemory*>(self);
  memory->pending_ = 0;
  memory->write_now();
  return G_SOURCE_REMOVE;
}

// Each change restarts the wait: changes at 0, 300 and 600 ms give one write at about 1400 ms.
void WindowMemory::changed() {
  if (pending_ != 0) g_source_remove(pending_);
  pending_ = g_timeout_add(kQuietMs, on_quiet, this);
}

void WindowMemory::write_now() {
  // Maximizing before any normal size is known must not store a size nobody chose.
  if (!known_) return;
  // A size the next start would refuse is not kept (a window squeezed below its minimum).
  if (!parse_window_geometry(window_geometry_json(current_), bounds_)) return;
  if (auto written = write_window_geometry(file_, current_); !written)
    log::warn(kLogTarget, "the window size is not remembered: {}", written.error());
}

}  // namespace tabrelle::desktop
