#include "desktop/input_order.h"

namespace tabrelle::desktop {
namespace {

constexpr const char* kHandler = "tabrelleInputOrder";

// Capture phase on the window: the page's own handlers cannot stop it. Pointer
// events, not mouse events: a page that cancels pointerdown suppresses the
// mouse events that would follow it. 0 reports a pointer event, 1 a key. The
// handler's own postMessage is taken before the bridge's script runs: the
// bridge sends every handler's messages through its own handler, where these
// would be refused.
constexpr const char* kReportScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers.tabrelleInputOrder;
  if (!handler) return;
  const post = Object.getPrototypeOf(handler).postMessage;
  const apply = Reflect.apply;
  const pointer = () => apply(post, handler, [0]);
  const key = () => apply(post, handler, [1]);
  window.addEventListener('pointerdown', pointer, true);
  window.addEventListener('pointerup', pointer, true);
  window.addEventListener('keydown', key, true);
  window.addEventListener('keyup', key, true);
})();)JS";

}  // namespace

void InputOrder::prepare_page(WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler(content, kHandler);
  WebKitUserScript* script =
      webkit_user_script_new(kReportScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

InputOrder::InputOrder(WebKitWebView* view, WebKitUserContentManager* content)
    : view_(view), content_(content) {
  g_signal_connect(content_, "script-message-received::tabrelleInputOrder", G_CALLBACK(on_seen),
                   this);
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
  for (void* event : sequence_.give_up()) gdk_event_free(static_cast<GdkEvent*>(event));
}

gboolean InputOrder::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  // A press or release reaches the page as one pointer event; a double
  // click's extra press does not.
  const bool reported = event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE;
  return static_cast<InputOrder*>(self)->arrive(InputKind::Button, reported,
                                                reinterpret_cast<GdkEvent*>(event));
}

gboolean InputOrder::on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  return static_cast<InputOrder*>(self)->arrive(InputKind::Key, true,
                                                reinterpret_cast<GdkEvent*>(event));
}

gboolean InputOrder::arrive(InputKind kind, bool reported, GdkEvent* event) {
  if (replaying_) return FALSE;  // already counted when it was let go
  // The copy is freed once replayed (or given up); it is only made to wait.
  GdkEvent* copy = gdk_event_copy(event);
  if (sequence_.arrive(kind, reported, copy)) {
    gdk_event_free(copy);
    watch_the_wait();
    return FALSE;  // the engine gets it as ever
  }
  watch_the_wait();
  return TRUE;  // held: it follows the events before it
}

void InputOrder::on_seen(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* order = static_cast<InputOrder*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  const InputKind kind = jsc_value_is_number(value) && jsc_value_to_int32(value) == 1
                             ? InputKind::Key
                             : InputKind::Button;
  order->sequence_.seen(kind);
  order->replay(order->sequence_.take_ready());
  order->watch_the_wait();
}

gboolean InputOrder::on_wait_over(gpointer self) {
  auto* order = static_cast<InputOrder*>(self);
  order->wait_timer_ = 0;
  order->replay(order->sequence_.give_up());
  return G_SOURCE_REMOVE;
}

void InputOrder::replay(const std::vector<void*>& events) {
  for (void* held : events) {
    auto* event = static_cast<GdkEvent*>(held);
    replaying_ = true;
    gtk_widget_event(GTK_WIDGET(view_), event);
    replaying_ = false;
    gdk_event_free(event);
  }
}

void InputOrder::watch_the_wait() {
  // The wait restarts with every event; it ends once the page has seen all.
  if (wait_timer_) {
    g_source_remove(wait_timer_);
    wait_timer_ = 0;
  }
  if (sequence_.unseen() > 0 || sequence_.holding())
    wait_timer_ = g_timeout_add(kLongestWaitMs, on_wait_over, this);
}

}  // namespace tabrelle::desktop
