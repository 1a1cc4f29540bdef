#pragma once
// The web view that hosts the page: the custom scheme serving the embedded
// assets, the persistent website data, the "ipc" bridge with replies, the
// event channel to the page and the navigation policy that keeps the main
// frame on our origin.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/input_order.h"
#include "desktop/logic/bridge_router.h"
#include "desktop/logic/event_outbox.h"
#include "desktop/logic/event_script.h"
#include "desktop/logic/file_handoff.h"

namespace tabrelle::desktop {

struct ServedAsset {
  std::string bytes;
  std::string mime_type;
};
// Resolves a request path ("/assets/x.js") to the asset to serve.
using AssetResolver = std::function<std::optional<ServedAsset>(std::string_view path)>;

struct PageHostConfig {
  std::filesystem::path data_dir;   // website data (local storage, IndexedDB)
  std::filesystem::path cache_dir;  // HTTP and other caches
  AssetResolver assets;
  AccessCheck access;
  bool developer_tools = false;
  bool automation = false;  // test builds only: allow WebDriver to drive the view
  bool sandbox = true;
  std::string content_policy;  // the Content-Security-Policy of every response
  // A module for WebKit to load into the web process, written to its own
  // folder at start; empty: none.
  std::span<const std::uint8_t> web_process_module;
  std::filesystem::path web_process_folder;
};

class PageHost {
 public:
  using ExternalOpener = std::function<void(const std::string& uri)>;

  PageHost(PageHostConfig config, const PluginRegistry& plugins, ExternalOpener open_external);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  WebKitWebView* view() const { return view_; }

  // The handle given to commands that a page call runs.
  void set_app(AppHandlePtr app) { app_ = std::move(app); }

  void load_start_page();

  // Queues an event for the page; safe from any thread, delivered in order on
  // the main loop. The payload must be one valid JSON value.
  std::expected<void, std::string> emit(std::string_view event, std::string payload_json);

  // Keeps a file's bytes for the page to fetch once; answers the address
  // (see FileHandoff). Safe from any thread.
  std::string offer_file(std::vector<std::uint8_t> bytes);

  // Number of events handed to the page so far (benchmarks and tests).
  std::uint64_t delivered_events() const;

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  void serve_handoff(WebKitURISchemeRequest* request, std::string_view path);
  void load_web_process_module();
  static gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean drain_events(gpointer self);
  static void on_events_run(GObject* view, GAsyncResult* result, gpointer self);
  void send_queued_events();

  PageHostConfig config_;
  const PluginRegistry& plugins_;
  ExternalOpener open_external_;
  AppHandlePtr app_;
  std::string token_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<InputOrder> input_order_;

  // Cancelled when the host goes, so no late completion reaches it.
  GCancellable* cancellable_ = nullptr;
  EventOutbox events_;
  FileHandoff handoff_;
};

}  // namespace tabrelle::desktop
