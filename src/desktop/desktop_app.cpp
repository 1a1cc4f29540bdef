#include "desktop/desktop_app.h"

#include <fmt/format.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "desktop/external_open.h"
#include "desktop/plugins.h"
#include "main/command_dispatcher.h"
#include "main/setup_app.h"
#include "platform/process.h"
#include "util/app_constants.h"
#include "util/log.h"

namespace tabrelle::desktop {
namespace {

constexpr const char* kLogTarget = "tabrelle";

template <typename F>
void on_main_loop(F&& f) {
  auto* fn = new std::function<void()>(std::forward<F>(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      fn, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GdkPixbuf* pixbuf_from(const TrayIcon& icon) {
  if (icon.rgba.empty()) return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

DesktopApp::DesktopApp(DesktopOptions options) : options_(std::move(options)) {}

DesktopApp::~DesktopApp() = default;

int DesktopApp::run() {
  PageHostConfig config;
  config.data_dir = options_.data_dir / "webview" / "data";
  config.cache_dir = options_.data_dir / "webview" / "cache";
  config.assets = options_.assets;
  // The page's window destruction passes only while closing ends the
  // application anyway; every other key goes to the allow-list.
  config.access = [this](std::string_view key, std::string_view window, std::string_view webview,
                         bool local) -> std::expected<void, std::string> {
    if (key == kWindowDestroyCommand && window == context::kMainWindowLabel && local &&
        page_may_destroy_window(quit_requested_)) {
      return {};
    }
    if (!options_.access) return std::unexpected(command_not_found_text(key));
    return options_.access(key, window, webview, local);
  };
  config.developer_tools = options_.developer_tools;
  config.automation = options_.automation;
  config.sandbox = options_.sandbox;
  config.content_policy = options_.content_policy;
  config.web_process_module = options_.web_process_module;
  config.web_process_folder = options_.data_dir / "webview" / "web-process";
  page_ = std::make_unique<PageHost>(std::move(config), plugins_, [](const std::string& uri) {
    if (auto opened = open_externally(uri); !opened)
      log::warn(kLogTarget, "could not open a link in the browser: {}", opened.error());
  });
  page_->set_app(shared_from_this());
  // The OAuth loopback servers announce redirects to the page from their own threads.
  oauth_ = std::make_unique<OauthLoopback>(
      [page = page_.get()](const std::string& event, const std::string& payload) {
        (void)page->emit(event, payload);
      });
  // The start-up update check announces its find once, usually before the
  // page has signed in and listens.
  listeners_.keep_last_payload_of(std::string(kUpdateAvailableEvent));
  register_desktop_plugins(plugins_, PluginTargets{[this] { return window_.get(); }, page_.get(),
                                                   &listeners_, oauth_.get()});

  GdkPixbuf* icon = pixbuf_from(options_.icon);
  MainWindowConfig window_config = options_.window;
  window_config.icon = icon;
  window_ = std::make_unique<MainWindow>(window_config, page_->widget(),
                                         [this](WindowEvent e) { return on_window_event(e); });
  if (icon) g_object_unref(icon);
  window_memory_ = std::make_unique<WindowMemory>(
      options_.data_dir / "window.json",
      GeometryBounds{.min_width = window_config.min_width, .min_height = window_config.min_height});
  window_memory_->attach(window_->gtk_window());

  // The view's own close (window.close(), or the end of a driven session).
  g_signal_connect(page_->view(), "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     auto* app = static_cast<DesktopApp*>(self);
                     if (app->options_.automation) {
                       // A driven session ends: the window really goes away
                       // (after this signal has returned).
                       g_idle_add(
                           +[](gpointer data) -> gboolean {
                             auto* a = static_cast<DesktopApp*>(data);
                             if (a->window_ && a->window_->alive())
                               gtk_widget_destroy(GTK_WIDGET(a->window_->gtk_window()));
                             return G_SOURCE_REMOVE;
                           },
                           app);
                     } else if (app->window_) {
                       app->window_->request_close();
                     }
                   }),
                   this);

  page_->load_start_page();
  (void)window_->show();  // created visible; set-up hides it for "--minimized"

  // Set-up runs before anything else the loop delivers.
  g_idle_add_full(G_PRIORITY_HIGH, on_ready, this, nullptr);
  gtk_main();
  // The process ends without taking the window down (see main).
  if (window_memory_) window_memory_->write_pending();
  return exit_code_;
}

gboolean DesktopApp::on_ready(gpointer self) {
  auto* app = static_cast<DesktopApp*>(self);
  SetupEnv env;
  env.args = app->options_.args;
  env.windows = [app](std::string_view label) { return app->find_window(label); };
  env.build_tray = [app](const TraySpec& spec) -> std::expected<void, std::string> {
    auto tray = std::make_unique<StatusNotifierItem>(
        spec, app->options_.icon,
        [app](const TrayIconEvent& event) {
          handle_tray_click([app](std::string_view l) { return app->find_window(l); }, event);
        },
        [app](const std::string& id) { handle_menu_event([app] { app->request_quit(); }, id); },
        [app](bool shown) { app->on_tray_presence(shown); });
    if (auto started = tray->start(); !started) return std::unexpected(started.error());
    app->tray_ = std::move(tray);
    return {};
  };
  env.tray_host_watching = [app] { return app->tray_ && app->tray_->host_watching(); };
  app->instance_ = std::make_unique<InstanceChannel>(
      [app] {
        if (app->window_ && app->window_->alive()) bring_forward(*app->window_);
      },
      [app] { app->request_quit(); });
  app->instance_->start();
  app->watch_session_end();
  env.open_database = app->options_.open_database;
  env.load_model_settings = app->options_.load_model_settings;
  if (app->options_.start_update_check) {
    env.start_update_check = [app] { app->options_.start_update_check(app->shared_from_this()); };
  }
  if (auto done = setup_app(env); !done) {
    std::fprintf(stderr, "%s\n", done.error().c_str());
    std::fflush(stderr);
    app->exiting_ = true;
    app->exit_code_ = 101;
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

WindowOps* DesktopApp::find_window(std::string_view label) {
  if (label != "main" || !window_ || !window_->alive()) return nullptr;
  return window_.get();
}

CloseBehaviour DesktopApp::current_close_behaviour() const {
  return close_behaviour(tray_ && tray_->icon_shown());
}

void DesktopApp::on_tray_presence(bool shown) {
  // A window hidden in a tray that shows no icon could never come back.
  if (shown || !window_ || !window_->alive()) return;
  if (auto visible = window_->is_visible(); visible && !*visible) {
    log::info(kLogTarget, "the tray icon is not shown: the window is shown again");
    bring_forward(*window_);
  }
}

void DesktopApp::watch_session_end() {
  // The session's end (a logout, the terminal going away) asks to quit as
  // the tray's Quit does, so that unsaved workbooks are offered for saving.
  for (int signal : {SIGTERM, SIGHUP}) {
    g_unix_signal_add(
        signal,
        +[](gpointer self) -> gboolean {
          log::info(kLogTarget, "the session is ending: asking to quit");
          static_cast<DesktopApp*>(self)->request_quit();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
}

void DesktopApp::request_quit() {
  if (exiting_) return;
  if (!listeners_.has(kCloseRequestedEvent) || !window_ || !window_->alive()) {
    quit_application(*this, options_.release_lock);
    return;
  }
  // The page's dialog (if it has unsaved workbooks) must be seen: on screen,
  // in front. Its Save or Discard ends the window; Cancel keeps everything.
  quit_requested_ = true;
  bring_forward(*window_);
  (void)page_->emit(kCloseRequestedEvent, "null");
}

bool DesktopApp::on_window_event(WindowEvent event) {
  const CloseBehaviour behaviour = current_close_behaviour();
  const CloseRequestContext close{behaviour, listeners_.has(kCloseRequestedEvent)};
  const bool prevent = handle_window_event(*window_, *this, options_.release_lock, event, close);
  if (event == WindowEvent::CloseRequested && behaviour == CloseBehaviour::QuitApplication &&
      close.page_listens) {
    request_quit();
  }
  if (event == WindowEvent::Destroyed) {
    // With no window left the application ends.
    exit_on_main(0, true);
  }
  return prevent;
}

AppState& DesktopApp::state() {
  if (options_.state == nullptr) throw std::logic_error("the application state is not available");
  return *options_.state;
}

std::expected<void, std::string> DesktopApp::emit(std::string_view event,
                                                  std::string payload_json) {
  listeners_.record_emitted(event, payload_json);
  return page_->emit(event, std::move(payload_json));
}

void DesktopApp::request_exit(int code) {
  auto self = shared_from_this();
  on_main_loop([self, code] { self->exit_on_main(code, true); });
}

void DesktopApp::exit_on_main(int code, bool deliver_exit_request) {
  if (exiting_.exchange(true)) return;
  if (deliver_exit_request) handle_run_event(options_.release_lock, RunEvent::ExitRequested);
  exit_code_ = code;
  gtk_main_quit();
}

std::expected<void, std::string> DesktopApp::request_restart() {
  if (options_.executable.empty())
    return std::unexpected(std::string("could not start the program: its path is unknown"));
  // The path taken at start: an installed update has replaced the file since.
  auto started = platform::start_program(options_.executable, options_.args);
  if (!started) {
    log::error(kLogTarget, "restart failed: {}", started.error());
    return std::unexpected(started.error());
  }
  // No exit request: the lock was released before the restart was asked for.
  auto self = shared_from_this();
  on_main_loop([self] { self->exit_on_main(0, false); });
  return {};
}

std::expected<void, std::string> DesktopApp::open_url(const std::string& url) {
  return open_externally(url);
}

std::expected<std::string, std::string> DesktopApp::offer_file_to_page(
    std::vector<std::uint8_t> bytes) {
  if (!page_) return std::unexpected(std::string("the page is not running"));
  return page_->offer_file(std::move(bytes));
}

}  // namespace tabrelle::desktop
