#include "desktop/page_host.h"

#include <fmt/format.h>

#include <atomic>
#include <memory>

#include "desktop/logic/dialog_page_script.h"
#include "desktop/logic/file_handoff.h"
#include "desktop/logic/graphics_device.h"
#include "desktop/logic/ipc_request.h"
#include "desktop/logic/page_origin.h"
#include "desktop/logic/web_process_module.h"
#include "util/log.h"

namespace tabrelle::desktop {
namespace {

constexpr const char* kLogTarget = "tabrelle::desktop::page_host";
constexpr const char* kWindowLabel = "main";

// A reply the page is waiting for. The answer may come from any thread; the
// JavaScript value is made and returned on the main loop only.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    // WebKit answers a reply released unanswered with `undefined`. A call the
    // command deliberately leaves unanswered (the restart) must stay pending
    // on the page, so its reply is kept for the rest of the process.
    WebKitScriptMessageReply* reply = answered_ ? reply_ : nullptr;
    // Dropping the last reference may happen on a worker thread; release the
    // GObjects on the main loop.
    auto* refs = new std::pair<WebKitScriptMessageReply*, JSCContext*>(reply, context_);
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(data);
          if (p->first != nullptr) webkit_script_message_reply_unref(p->first);
          g_object_unref(p->second);
          return G_SOURCE_REMOVE;
        },
        refs,
        [](gpointer data) {
          delete static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(data);
        });
  }

  void deliver(const CommandResult& result) {
    answered_ = true;
    if (result) {
      JSCValue* value = jsc_value_new_from_json(context_, result->c_str());
      if (value == nullptr) {
        webkit_script_message_reply_return_error_message(reply_, "invalid JSON answer");
        return;
      }
      webkit_script_message_reply_return_value(reply_, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
    }
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

struct Delivery {
  std::shared_ptr<PendingReply> reply;
  CommandResult result;
};

Answer make_answer(std::shared_ptr<PendingReply> reply) {
  return [reply = std::move(reply)](CommandResult result) {
    auto* delivery = new Delivery{reply, std::move(result)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* d = static_cast<Delivery*>(data);
          d->reply->deliver(d->result);
          return G_SOURCE_REMOVE;
        },
        delivery, [](gpointer data) { delete static_cast<Delivery*>(data); });
  };
}

// The bytes payload form: the page posted a typed array as `args`.
std::optional<RawBytesPayload> bytes_args(JSCValue* message) {
  if (!jsc_value_is_object(message) || !jsc_value_object_has_property(message, "m")) return {};
  JSCValue* m = jsc_value_object_get_property(message, "m");
  std::optional<RawBytesPayload> out;
  if (jsc_value_is_object(m) && jsc_value_object_has_property(m, "args")) {
    JSCValue* args = jsc_value_object_get_property(m, "args");
    if (jsc_value_is_typed_array(args)) {
      gsize length = 0;
      auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(args, &length));
      RawBytesPayload bytes;
      if (data != nullptr) bytes.bytes.assign(data, data + length);
      out = std::move(bytes);
    }
    g_object_unref(args);
  }
  g_object_unref(m);
  return out;
}

// Every header the response carries, its content type included: WebKit takes
// the header set as the whole of the response's headers, and with "nosniff" a
// response without a content type is refused. The body is whatever container
// holds the bytes; the response owns it until WebKit is done with it.
template <typename Bytes>
void finish_with_bytes(WebKitURISchemeRequest* request, int status, const char* reason, Bytes bytes,
                       const std::string& mime, const std::string& policy) {
  auto* owned = new Bytes(std::move(bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
  const auto size = static_cast<gint64>(g_bytes_get_size(gbytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(gbytes);
}

void finish_not_found(WebKitURISchemeRequest* request, const std::string& policy) {
  finish_with_bytes(request, 404, "Not Found", std::string("not found"),
                    "text/plain; charset=utf-8", policy);
}

void add_user_script(WebKitUserContentManager* content, const std::string& source,
                     WebKitUserContentInjectedFrames frames, const char* const* allow_list) {
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// The event script answers with the events it could not hand to the page.
void log_lost_events(JSCValue* value) {
  char* json = jsc_value_to_json(value, 0);
  for (const auto& lost : parse_lost_events(json ? json : ""))
    log::warn(kLogTarget, "event {} was dropped: {}", lost.name, lost.error);
  g_free(json);
}

}  // namespace

PageHost::PageHost(PageHostConfig config, const PluginRegistry& plugins,
                   ExternalOpener open_external)
    : config_(std::move(config)),
      plugins_(plugins),
      open_external_(std::move(open_external)),
      token_(new_bridge_token()),
      cancellable_(g_cancellable_new()) {
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", config_.data_dir.c_str(),
                                      "base-cache-directory", config_.cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Off unless asked for: the web process then runs inside bubblewrap with
  // only what WebKit itself grants it.
  webkit_web_context_set_sandbox_enabled(context_, config_.sandbox ? TRUE : FALSE);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  load_web_process_module();

  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (config_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content_ = webkit_user_content_manager_new();
  const std::string allow = fmt::format("{}/*", kPageOrigin);
  const char* allow_list[] = {allow.c_str(), nullptr};
  // Keys typed after a click wait for the page to see the click; its pointer
  // script keeps its own way to post, taken before the bridge's script runs.
  InputOrder::prepare_page(content_);
  // Before any script of any frame: frames other than the top one cannot post.
  add_user_script(content_, subframe_bridge_block_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                  nullptr);
  // The bridge first, then the plugins' page scripts that use it.
  add_user_script(content_, bridge_bootstrap_script(token_), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                  allow_list);
  add_user_script(content_, dialog_page_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, allow_list);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "ipc", nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::ipc", G_CALLBACK(on_ipc_message),
                   this);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
                   "is-controlled-by-automation", config_.automation ? TRUE : FALSE, nullptr));
  g_object_ref_sink(view_);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, config_.developer_tools ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Without a GPU, drawing the grid's canvas through software OpenGL costs more than drawing it
  // on the processor.
  if (!has_graphics_device("/dev")) {
    webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  input_order_ = std::make_unique<InputOrder>(view_, content_);
}

// Without a web process the window stays empty for good: the page is loaded
// again (a new web process starts for it) and told why, so that it can say
// what happened and bring back what it kept of the open workbooks.
void PageHost::on_web_process_terminated(WebKitWebView* view,
                                         WebKitWebProcessTerminationReason reason, gpointer) {
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "ended"
                                                                       : "crashed";
  log::error(kLogTarget, "the page's web process ended ({}); loading the page again", why);
  webkit_web_view_load_uri(view, start_url_after_web_process_end(why).c_str());
}

// The module gives the page a way to have the engine release a closed
// workbook's memory; without it the page runs the same, keeping that memory.
void PageHost::load_web_process_module() {
  if (config_.web_process_module.empty()) return;
  auto installed =
      install_web_process_module(config_.web_process_folder, config_.web_process_module);
  if (!installed) {
    log::warn(kLogTarget, "the web process module is not loaded: {}", installed.error());
    return;
  }
  webkit_web_context_set_web_extensions_directory(context_, config_.web_process_folder.c_str());
  const std::string origin(kPageOrigin);
  webkit_web_context_set_web_extensions_initialization_user_data(
      context_, g_variant_new_string(origin.c_str()));
}

PageHost::~PageHost() {
  input_order_.reset();
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
  }
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
  if (context_) {
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(context_);
  }
}

void PageHost::load_start_page() {
  const std::string start(kPageStartUrl);
  webkit_web_view_load_uri(view_, start.c_str());
}

void PageHost::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* host = static_cast<PageHost*>(self);
  const std::string& policy = host->config_.content_policy;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_page_origin(uri)) {
    finish_not_found(request, policy);
    return;
  }
  const std::string_view path = webkit_uri_scheme_request_get_path(request)
                                    ? webkit_uri_scheme_request_get_path(request)
                                    : "/";
  if (path.starts_with(kHandoffPathPrefix)) {
    host->serve_handoff(request, path);
    return;
  }
  std::optional<ServedAsset> asset;
  if (host->config_.assets) asset = host->config_.assets(path);
  if (!asset) {
    finish_not_found(request, policy);
    return;
  }
  finish_with_bytes(request, 200, "OK", std::move(asset->bytes), asset->mime_type, policy);
}

// A handed-off file goes to our own view's page only, once.
void PageHost::serve_handoff(WebKitURISchemeRequest* request, std::string_view path) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::optional<std::string_view> origin;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* value = soup_message_headers_get_one(headers, "Origin")) origin = value;
  }
  WebKitWebView* from = webkit_uri_scheme_request_get_web_view(request);
  std::optional<std::vector<std::uint8_t>> bytes;
  if (from == view_ && may_take_handoff(method ? method : "", origin)) bytes = handoff_.take(path);
  if (!bytes) {
    log::warn(kLogTarget, "refused a request for a handed-off file");
    finish_not_found(request, config_.content_policy);
    return;
  }
  finish_with_bytes(request, 200, "OK", std::move(*bytes), "application/octet-stream",
                    config_.content_policy);
}

std::string PageHost::offer_file(std::vector<std::uint8_t> bytes) {
  return std::string(kPageOrigin) + handoff_.offer(std::move(bytes));
}

gboolean PageHost::on_ipc_message(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) {
  auto* host = static_cast<PageHost*>(self);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Answer answer = make_answer(pending);

  char* text = jsc_value_to_json(value, 0);
  auto request = read_ipc_message(text, host->token_);
  g_free(text);
  if (!request) {
    answer(std::unexpected(request.error()));
    return TRUE;
  }
  if (auto bytes = bytes_args(value)) request->args = std::move(*bytes);

  const char* current = webkit_web_view_get_uri(host->view_);
  BridgeCaller caller{kWindowLabel, kWindowLabel, current != nullptr && is_page_origin(current)};
  if (!caller.from_local_origin) {
    answer(std::unexpected(std::string(kForeignCallText)));
    return TRUE;
  }
  route_ipc_call(std::move(*request), caller, host->config_.access, host->plugins_, host->app_,
                 std::move(answer));
  return TRUE;
}

gboolean PageHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  auto* host = static_cast<PageHost*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri =
      webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // Only the page's own origin loads: a blank or inline document in the main
  // frame would leave a page that no bridge call is answered for. WebKit does
  // not say which frame a navigation is for, so frames are held to the same
  // rule (the page has none of its own).
  if (!new_window && is_page_origin(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Nothing outside our origin is ever shown in the application. A link the
  // user clicked that names a web or mail address goes to the system browser.
  if (may_open_externally(uri) && webkit_navigation_action_is_user_gesture(action) &&
      host->open_external_) {
    host->open_external_(uri);
  } else {
    log::warn(kLogTarget, "refused navigation to a foreign address");
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void PageHost::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Tabrelle");
  webkit_application_info_set_version(info, 0, 0, 1);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* PageHost::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<PageHost*>(self)->view_;
}

std::expected<void, std::string> PageHost::emit(std::string_view event, std::string payload_json) {
  if (!Json::accept(payload_json)) {
    return std::unexpected(fmt::format("event {} has an invalid JSON payload", event));
  }
  if (events_.add(PageEvent{std::string(event), std::move(payload_json)})) {
    // Always queued (never run inline, even on the main thread): events keep
    // their order behind earlier ones.
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_events, this, nullptr);
  }
  return {};
}

gboolean PageHost::drain_events(gpointer self) {
  static_cast<PageHost*>(self)->send_queued_events();
  return G_SOURCE_REMOVE;
}

// Main thread.
void PageHost::send_queued_events() {
  const std::vector<PageEvent> batch = events_.take();
  if (batch.empty()) return;
  const std::string script = emit_script(batch);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, cancellable_, on_events_run, this);
}

void PageHost::on_events_run(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;  // the host is gone
  }
  if (value == nullptr) {
    // A page that is navigating away loses these, as it would lose any;
    // later events go to the next page.
    log::warn(kLogTarget, "events were not delivered to the page: {}",
              error ? error->message : "unknown error");
    if (error) g_error_free(error);
  } else {
    log_lost_events(value);
    g_object_unref(value);
  }
  auto* host = static_cast<PageHost*>(self);
  if (host->events_.script_ended()) host->send_queued_events();
}

std::uint64_t PageHost::delivered_events() const {
  return events_.delivered();
}

}  // namespace tabrelle::desktop
