/*
 * Runs the start-up steps in a fixed order: tray, close behaviour, main window, database, model
 * settings, update check. A tray or database error ends the sequence at once, so the hooks after
 * it do not run. Each hook is optional, and an empty one is skipped.
 */
#include "main/setup_app.h"

#include <fmt/format.h>

#include "main/shell_handlers.h"
#include "util/app_constants.h"
#include "util/log.h"

namespace tabrelle {

TraySpec main_tray_spec() {
  return TraySpec{std::string(kTrayId),
                  {TrayMenuItemSpec{std::string(kQuitItemId), std::string(kQuitItemText), true}},
                  false};
}

std::expected<void, std::string> setup_app(const SetupEnv& env) {
  if (env.build_tray) {
    auto tray = env.build_tray(main_tray_spec());
    if (!tray) return std::unexpected(fmt::format("Failed to setup app: {}", tray.error()));
  }

  // Asked only after the tray was built, since a host can only watch an icon that exists. Without
  // the hook the answer is QuitApplication.
  const CloseBehaviour behaviour =
      close_behaviour(env.tray_host_watching && env.tray_host_watching());
  log::info("tabrelle", "{}", close_behaviour_text(behaviour));

  if (WindowOps* window = env.windows ? env.windows(context::kMainWindowLabel) : nullptr) {
    // A window hidden without a tray host could never be shown again.
    if (has_minimized_flag(env.args) && behaviour == CloseBehaviour::HideToTray) {
      (void)window->hide();
    } else {
      (void)window->show();
    }
  }

  if (env.open_database) {
    auto opened = env.open_database();
    if (!opened) return std::unexpected(opened.error());
  }
  if (env.load_model_settings) env.load_model_settings();
  if (env.start_update_check) env.start_update_check();
  return {};
}

}  // namespace tabrelle
