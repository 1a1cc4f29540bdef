#pragma once
// Keeps the main window's size and maximized state in a file between starts:
// applied before the window is first shown, written a moment after the person
// stops resizing (and when the window goes away or the application quits).
#include <gtk/gtk.h>

#include <filesystem>

#include "desktop/logic/window_geometry.h"

namespace tabrelle::desktop {

class WindowMemory {
 public:
  WindowMemory(std::filesystem::path file, GeometryBounds bounds);
  ~WindowMemory();
  WindowMemory(const WindowMemory&) = delete;
  WindowMemory& operator=(const WindowMemory&) = delete;

  // Gives the not yet shown `window` the remembered geometry (if any) and
  // follows its changes from then on.
  void attach(GtkWindow* window);

  // Writes a change that still waits for resizing to stop: the process ends
  // without taking the window down (a maximize just before quitting).
  void write_pending();

 private:
  static gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_quiet(gpointer self);
  void changed();
  void write_now();

  std::filesystem::path file_;
  GeometryBounds bounds_;
  GtkWindow* window_ = nullptr;
  WindowGeometry current_{};
  bool known_ = false;  // a size has been seen (or read) since the start
  guint pending_ = 0;   // the timer of a write that waits for resizing to stop
};

}  // namespace tabrelle::desktop
