#pragma once
// The set-up closure the event loop runs once when it is ready: tray icon and
// menu, the "--minimized" start option, then the hooks that open the database,
// load the model settings and start the update check.
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "main/window_ops.h"

namespace tabrelle {

struct TrayMenuItemSpec {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TraySpec {
  std::string id;
  std::vector<TrayMenuItemSpec> menu;
  bool menu_on_left_click = false;
};

// The tray menu and icon the application keeps for its whole life.
TraySpec main_tray_spec();

struct SetupEnv {
  // Builds the tray icon with its menu and keeps it alive (steps 1-4).
  std::function<std::expected<void, std::string>(const TraySpec&)> build_tray;
  // Whether a tray host watches once the tray icon exists; none counts as no host.
  std::function<bool()> tray_host_watching;
  // The process's command line, program path included.
  std::vector<std::string> args;
  WindowLookup windows;
  // Opens the database and stores the connection in the state; the error is
  // the fatal message printed before exit code 101.
  std::function<std::expected<void, std::string>()> open_database;
  // Loads the stored models and reasoning effort into the provider configuration.
  std::function<void()> load_model_settings;
  // Starts the background update check without waiting for it.
  std::function<void()> start_update_check;
};

// Failure text is what the process prints before exiting with code 101:
// "Failed to setup app: {}" for the tray, the database's own message otherwise.
std::expected<void, std::string> setup_app(const SetupEnv& env);

}  // namespace tabrelle
