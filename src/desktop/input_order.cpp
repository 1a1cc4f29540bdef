#include "desktop/input_order.h"

namespace tabrelle::desktop {
namespace {

constexpr const char* kHandler = "tabrelleInputOrder";

// Capture phase on the window: the page's own handlers cannot stop it. Pointer
// events, not mouse events: a page that cancels pointerdown suppresses the
// mouse events that would follow it.
constexpr const char* kPointerScript = R"JS((() => {
  const seen = () => window.webkit.messageHandlers.tabrelleInputOrder.postMessage(0);
  window.addEventListener('pointerdown', seen, true);
  window.addEventListener('pointerup', seen, true);
})();)JS";

}  // namespace

InputOrder::InputOrder(WebKitWebView* view, WebKitUserContentManager* content)
    : view_(view), content_(content) {
  WebKitUserScript* script =
      webkit_user_script_new(kPointerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(content_, kHandler);
  g_signal_connect(content_, "script-message-received::tabrelleInputOrder",
                   G_CALLBACK(on_pointer_seen), this);
  // Connected handlers run before the engine's own (the signals run last).
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(view_, "key-release-event", G_CALLBACK(on_key), this);
}

InputOrder::~InputOrder() {
  if (wait_timer_) g_source_remove(wait_timer_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  for (GdkEvent* event : held_keys_) gdk_event_free(event);
}

gboolean InputOrder::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* order = static_cast<InputOrder*>(self);
  // One press or release a person made; the double-click's extra event is
  // the same press again and reaches the page as one pointer event.
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return FALSE;
  ++order->unseen_buttons_;
  if (order->wait_timer_) g_source_remove(order->wait_timer_);
  order->wait_timer_ = g_timeout_add(kLongestWaitMs, on_wait_over, order);
  return FALSE;  // the engine gets it as ever
}

gboolean InputOrder::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* order = static_cast<InputOrder*>(self);
  if (order->replaying_) return FALSE;
  if (order->unseen_buttons_ == 0 && order->held_keys_.empty()) return FALSE;
  order->held_keys_.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  return TRUE;  // held: it follows the click it was typed after
}

void InputOrder::on_pointer_seen(WebKitUserContentManager*, WebKitJavascriptResult*,
                                 gpointer self) {
  auto* order = static_cast<InputOrder*>(self);
  if (order->unseen_buttons_ > 0) --order->unseen_buttons_;
  if (order->unseen_buttons_ == 0) order->release_keys();
}

gboolean InputOrder::on_wait_over(gpointer self) {
  auto* order = static_cast<InputOrder*>(self);
  order->wait_timer_ = 0;
  order->unseen_buttons_ = 0;
  order->release_keys();
  return G_SOURCE_REMOVE;
}

void InputOrder::release_keys() {
  if (unseen_buttons_ == 0 && wait_timer_) {
    g_source_remove(wait_timer_);
    wait_timer_ = 0;
  }
  while (!held_keys_.empty()) {
    GdkEvent* event = held_keys_.front();
    held_keys_.pop_front();
    replaying_ = true;
    gtk_widget_event(GTK_WIDGET(view_), event);
    replaying_ = false;
    gdk_event_free(event);
  }
}

}  // namespace tabrelle::desktop
