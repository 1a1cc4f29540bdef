// Loaded by WebKit into the web process (a web process extension). It gives the
// page one function, `tabrelleReleaseMemory()`, that asks the engine to give
// back what a closed or freshly read workbook left behind.
//
// Why this exists: the page's engine keeps a closed workbook's memory (a few
// hundred MiB for 100,000 cells) until it comes under memory pressure, and
// WebKitGTK offers no call to start that release. The engine's own response to
// critical memory pressure (drop compiled code, collect garbage, return free
// pages) is exported by its support library, so it is looked up by name at
// load time. When an engine does not export it, the page function is not
// installed and the page goes on without it.
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

namespace {

using PressureHandlerFn = void* (*)();
using PressureStepFn = void (*)(void*);

struct EngineRelease {
  PressureHandlerFn handler = nullptr;
  PressureStepFn begin = nullptr;
  PressureStepFn end = nullptr;
  bool available() const { return handler && begin && end; }
};

EngineRelease g_release;
std::string g_page_origin;
guint g_pending = 0;

EngineRelease look_up_engine_release() {
  EngineRelease found;
  found.handler = reinterpret_cast<PressureHandlerFn>(
      dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv"));
  found.begin = reinterpret_cast<PressureStepFn>(
      dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler28beginSimulatedMemoryPressureEv"));
  found.end = reinterpret_cast<PressureStepFn>(
      dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler26endSimulatedMemoryPressureEv"));
  return found;
}

// Runs from the main loop, outside any script, so the collection sees only
// the page's live objects and no script is interrupted by it.
gboolean release_now(gpointer) {
  g_pending = 0;
  void* handler = g_release.handler();
  g_release.begin(handler);
  g_release.end(handler);
  return G_SOURCE_REMOVE;
}

// Requests made before the release ran are served by it.
gboolean request_release() {
  if (g_pending == 0) g_pending = g_idle_add_full(G_PRIORITY_LOW, release_now, nullptr, nullptr);
  return TRUE;
}

bool is_page_origin(const char* uri) {
  if (uri == nullptr || g_page_origin.empty()) return false;
  const std::size_t n = g_page_origin.size();
  return std::strncmp(uri, g_page_origin.c_str(), n) == 0 && (uri[n] == '/' || uri[n] == '\0');
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !is_page_origin(webkit_frame_get_uri(frame))) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function =
      jsc_value_new_function(context, "tabrelleReleaseMemory", G_CALLBACK(request_release), nullptr,
                             nullptr, G_TYPE_BOOLEAN, 0);
  jsc_context_set_value(context, "tabrelleReleaseMemory", function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension*, const GVariant* user_data) {
  // The application passes its page origin; nothing else gets the function.
  if (user_data == nullptr ||
      !g_variant_is_of_type(const_cast<GVariant*>(user_data), G_VARIANT_TYPE_STRING))
    return;
  g_page_origin = g_variant_get_string(const_cast<GVariant*>(user_data), nullptr);
  g_release = look_up_engine_release();
  if (!g_release.available()) {
    g_warning(
        "this web engine does not export its memory-pressure release; closed workbooks "
        "keep their memory until the engine needs it");
    return;
  }
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
