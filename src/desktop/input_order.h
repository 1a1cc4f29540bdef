#pragma once
// Keeps keys typed right after a click behind that click. The engine hands
// mouse events to the page one at a time, each after the page has finished the
// one before, while keys travel on a queue of their own: when the page is busy
// (a large grid redrawing on a pointer move) a key typed just after a click
// reaches the page before the click, and lands in the cell selected before.
// Here a key waits while a button press or release has gone to the engine but
// the page has not seen it yet; the page says when it has (a pointer event
// listener posts to a message handler), and the waiting keys follow in order.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>

namespace tabrelle::desktop {

class InputOrder {
 public:
  // Attaches to the view's button and key events and to `content`'s message
  // handler; the page script that reports pointer events is added to `content`.
  InputOrder(WebKitWebView* view, WebKitUserContentManager* content);
  ~InputOrder();
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

  // The longest a key waits for the page to see a click; a press the page
  // never sees (on a scroll bar, say) must not hold the keyboard for long.
  static constexpr guint kLongestWaitMs = 2000;

 private:
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_pointer_seen(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static gboolean on_wait_over(gpointer self);
  void release_keys();

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  int unseen_buttons_ = 0;  // presses and releases the page has not reported yet
  std::deque<GdkEvent*> held_keys_;
  guint wait_timer_ = 0;
  bool replaying_ = false;
};

}  // namespace tabrelle::desktop
