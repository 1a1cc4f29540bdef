#pragma once
// Keeps a person's clicks and keys in the order they were made on their way
// to the page (see logic/input_sequence.h for why they can cross). The page
// reports each pointer and key event it sees (listeners post to a message
// handler); an event waits here while the page has not yet seen the events of
// the other kind sent before it, then follows in order.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/logic/input_sequence.h"

namespace tabrelle::desktop {

class InputOrder {
 public:
  // Registers the message handler and adds the page script that reports
  // pointer and key events; it must come before the bridge's scripts (see
  // the script).
  static void prepare_page(WebKitUserContentManager* content);

  // Attaches to the view's button and key events and to the message handler
  // `prepare_page` registered on `content`.
  InputOrder(WebKitWebView* view, WebKitUserContentManager* content);
  ~InputOrder();
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

  // The longest an event waits for the page to see the ones before it; a press
  // the page never sees (on a scroll bar, say) must not hold the input for long.
  static constexpr guint kLongestWaitMs = 2000;

 private:
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_seen(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_wait_over(gpointer self);
  gboolean arrive(InputKind kind, bool reported, GdkEvent* event);
  void replay(const std::vector<void*>& events);
  void watch_the_wait();

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  InputSequence sequence_;
  guint wait_timer_ = 0;
  bool replaying_ = false;
};

}  // namespace tabrelle::desktop
