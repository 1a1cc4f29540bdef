#pragma once
// The running application: the event loop, the window "main" with the page,
// the tray icon, and the AppHandle that commands and tasks use.
#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "configuration/app_handle.h"
#include "desktop/instance_channel.h"
#include "desktop/logic/bridge_router.h"
#include "desktop/logic/oauth_loopback.h"
#include "desktop/main_window.h"
#include "desktop/page_host.h"
#include "desktop/status_notifier.h"
#include "desktop/window_memory.h"
#include "main/shell_handlers.h"

namespace tabrelle::desktop {

struct DesktopOptions {
  std::vector<std::string> args;     // the command line, program path included
  std::filesystem::path executable;  // the program's path at start (a restart runs it again)
  std::filesystem::path data_dir;    // application data folder (website data lives below it)
  AssetResolver assets;
  AccessCheck access;
  MainWindowConfig window;  // its icon is taken from `icon`
  TrayIcon icon;            // the default window icon, also the tray icon
  ReleaseLock release_lock;
  AppState* state = nullptr;
  bool automation = false;  // test builds only
  bool sandbox = true;
  bool developer_tools = false;
  std::string content_policy;  // sent with every page response
  // Loaded into the web process (desktop/web_process); empty: none.
  std::span<const std::uint8_t> web_process_module;
  // Set-up steps owned by other modules; each may be empty.
  std::function<std::expected<void, std::string>()> open_database;
  std::function<void()> load_model_settings;
  std::function<void(AppHandlePtr)> start_update_check;
};

class DesktopApp : public AppHandle, public std::enable_shared_from_this<DesktopApp> {
 public:
  explicit DesktopApp(DesktopOptions options);
  ~DesktopApp() override;

  // Builds the window and runs the event loop; returns the exit code.
  int run();

  AppState& state() override;
  std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override;
  void request_exit(int code) override;
  std::expected<void, std::string> request_restart() override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<std::string, std::string> offer_file_to_page(
      std::vector<std::uint8_t> bytes) override;

  PageHost* page() const { return page_.get(); }

  // Every way of quitting comes here (the window's close without a tray icon,
  // the tray's Quit, the end of the session, another instance's request): the
  // window comes forward and the page's unsaved-changes step decides; a page
  // that does not listen (yet) has nothing to lose and the application ends.
  // Main thread only.
  void request_quit();

 private:
  static gboolean on_ready(gpointer self);
  bool on_window_event(WindowEvent event);
  CloseBehaviour current_close_behaviour() const;
  void exit_on_main(int code, bool deliver_exit_request);
  void on_tray_presence(bool shown);
  void watch_session_end();
  WindowOps* find_window(std::string_view label);

  DesktopOptions options_;
  PluginRegistry plugins_;
  EventListeners listeners_;
  std::unique_ptr<PageHost> page_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<WindowMemory> window_memory_;
  std::unique_ptr<StatusNotifierItem> tray_;
  std::unique_ptr<OauthLoopback> oauth_;
  std::unique_ptr<InstanceChannel> instance_;
  std::atomic<bool> exiting_{false};
  bool quit_requested_ = false;  // the page may end the window (its quit step)
  int exit_code_ = 0;
};

}  // namespace tabrelle::desktop
