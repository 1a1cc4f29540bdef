// Process entry: single-instance lock first, then logging, the application
// context, the window with its page, and the event loop. Exit codes: 0 for an
// ordinary end (and for a second start that brought the running window
// forward), 1 when the lock refuses the start, 101 for a fatal start-up error.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "configuration/database.h"
#include "configuration/state.h"
#include "context/app_context.h"
#include "context/command_allow_list.h"
#include "desktop/desktop_app.h"
#include "desktop/instance_channel.h"
#include "desktop/logic/content_policy.h"
#include "desktop/logic/graphics_device.h"
#include "desktop/logic/web_process_module.h"
#include "engine/llm_providers/claude_request.h"
#include "engine/provider_config/model_settings.h"
#include "main/instance_lock.h"
#include "main/task_runtime.h"
#include "main/update_commands.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "util/log.h"

namespace {

int fatal(const std::string& message, int code) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return code;
}

tabrelle::desktop::TrayIcon icon_of(const tabrelle::context::IconView& view) {
  return {static_cast<int>(view.width), static_cast<int>(view.height),
          std::vector<std::uint8_t>(view.rgba.begin(), view.rgba.end())};
}

#ifdef TABRELLE_TEST_SEAMS
// Test builds only: lets WebKitWebDriver drive the window's page.
constexpr std::string_view kAutomationSwitch = "--tabrelle-test-automation";

bool has_switch(const std::vector<std::string>& args, std::string_view name) {
  for (const auto& arg : args)
    if (arg == name) return true;
  return false;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace tabrelle;
  const std::vector<std::string> args(argv, argv + argc);
  desktop::paint_on_processor_without_graphics_device();

  auto lock = acquire_instance_lock();
  if (!lock) {
    // A second start shows the running instance's window instead of a refusal
    // the person cannot act on; without a session bus it is refused as before.
    if (auto owner = running_instance();
        owner && desktop::call_running_instance(*owner, "Activate")) {
      std::fprintf(stderr,
                   "Tabrelle is already running (PID %u): its window was brought forward.\n",
                   *owner);
      return 0;
    }
    return fatal(lock.error(), 1);
  }
  LOCK_PATH.store(*lock);

  auto log_dir = platform::log_dir();
  auto logging = log_dir ? log::init_logging(*log_dir)
                         : std::expected<void, std::string>(std::unexpected(log_dir.error()));
  if (!logging) log::warn("tabrelle", "logging to the file is off: {}", logging.error());

  // Taken now: once an update has been renamed over the file, the running
  // image reads as deleted, and the restart must start the new file.
  auto executable = platform::executable_path();

  auto data_dir = platform::app_data_dir();
  if (!data_dir) return fatal("The app data directory should exist.", 101);

  // Managed state: empty until set-up stores the database connection. It lives
  // as long as the process (tasks may still hold the handle at exit).
  auto* state = new AppState();

  auto context = context::build_on_context_thread();
  if (!context) return fatal(context.error(), 101);

  if (!gtk_init_check(&argc, &argv)) {
    return fatal("Failed to build the application: cannot open a display", 101);
  }

  updates::UpdaterSource updater_source{.plugins = context->config.plugins,
                                        .version = context->config.version,
                                        .executable = executable.value_or(""),
                                        .insecure_transport_for_tests = false};
#ifdef TABRELLE_TEST_SEAMS
  // Test builds only: the application tests serve the manifest on 127.0.0.1.
  if (const char* endpoint = std::getenv("TABRELLE_TEST_UPDATE_ENDPOINT");
      endpoint != nullptr && *endpoint != '\0') {
    updater_source.plugins["updater"]["endpoints"] = OrderedJson::array({std::string(endpoint)});
    updater_source.insecure_transport_for_tests = true;
  }
#endif
  updates::configure_updater(std::move(updater_source));
#ifdef TABRELLE_TEST_SEAMS
  // Test builds only: the application tests answer the model's requests from 127.0.0.1.
  if (const char* base = std::getenv("TABRELLE_TEST_CLAUDE_API_BASE");
      base != nullptr && *base != '\0') {
    llm::set_claude_api_base_for_tests(base);
  }
#endif

  desktop::DesktopOptions options;
  options.args = args;
  options.executable = executable.value_or("");
  options.data_dir = *data_dir;
  options.state = state;
  options.icon = icon_of(context->default_window_icon);
  for (const auto& window : context->config.windows) {
    if (window.label != "main") continue;
    options.window.title = window.title;
    options.window.width = static_cast<int>(window.width);
    options.window.height = static_cast<int>(window.height);
    options.window.min_width = static_cast<int>(window.min_width.value_or(0));
    options.window.min_height = static_cast<int>(window.min_height.value_or(0));
  }
  // Every plugin command the page sends passes the context's allow-list.
  options.access = [list = context->command_allow_list](
                       std::string_view key, std::string_view window, std::string_view webview,
                       bool local) -> std::expected<void, std::string> {
    if (list == nullptr) return context::check_command_access(key, window, webview, local);
    return context::check_command_access(*list, key, window, webview, local);
  };
  options.release_lock = [] { release_instance_lock(); };
  options.web_process_module = web_process_module();
  options.assets =
      [table = context->assets](std::string_view path) -> std::optional<desktop::ServedAsset> {
    auto asset = context::resolve_asset(table, path);
    if (!asset) return std::nullopt;
    return desktop::ServedAsset{std::string(asset->bytes.begin(), asset->bytes.end()),
                                asset->mime_type};
  };
  options.open_database = [state] { return open_database_into(*state); };
  options.load_model_settings = [state] { provider_config::load_model_settings(*state); };
  options.start_update_check = [](AppHandlePtr app) {
    spawn_task([app] { updates::check_updates_at_startup(*app); }, "update-check",
               TaskLane::LongWait);
  };
  desktop::ContentPolicyOptions policy;
#ifdef TABRELLE_LOCAL_PROFILE
  // The whole product on one machine: the identity emulator and the account
  // service on 127.0.0.1, fixed when the build was configured.
  policy.connect_origins = {TABRELLE_LOCAL_IDENTITY_ORIGIN, TABRELLE_LOCAL_ACCOUNT_ORIGIN};
#elif defined(TABRELLE_TEST_SEAMS)
  // The fake identity and backend services of the tests listen on 127.0.0.1.
  policy.allow_loopback_http = true;
#endif
#ifdef TABRELLE_TEST_SEAMS
  options.automation = has_switch(args, kAutomationSwitch);
  // For machines that cannot run bubblewrap (for example inside some containers).
  options.sandbox = std::getenv("TABRELLE_TEST_NO_SANDBOX") == nullptr;
#endif
  if (auto index = context::resolve_asset(context->assets, "/index.html")) {
    options.content_policy = desktop::content_security_policy(
        std::string_view(reinterpret_cast<const char*>(index->bytes.data()), index->bytes.size()),
        policy);
  }
  // Only builds configured as test or debug builds (CMake defines the macro)
  // let the inspector open; a build without a build type is not one of them.
#if defined(TABRELLE_TEST_SEAMS) || defined(TABRELLE_DEBUG_BUILD)
  options.developer_tools = true;
#endif

  // The application lives until the process ends: worker tasks may still
  // hold its handle while the process exits.
  auto* app = new std::shared_ptr<desktop::DesktopApp>(
      std::make_shared<desktop::DesktopApp>(std::move(options)));
  const int code = (*app)->run();
  // Worker tasks (an agent turn, a sign-in) may still be running: end the
  // process without running static destructors under their feet. Log lines
  // are flushed as they are written; the database commits as it goes.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
