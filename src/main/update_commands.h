#pragma once
// The application's side of updates: where the updater's configuration comes
// from, the start-up check that announces an update to the page, and the
// `UpdateInfo` the page receives.
#include <expected>
#include <filesystem>
#include <string>

#include "configuration/app_handle.h"
#include "updater/updater.h"
#include "util/json.h"

namespace tabrelle::updates {

// What obtaining the updater reads; set once at start from the application
// context (the plugin configuration holding "updater", and the version).
struct UpdaterSource {
  OrderedJson plugins;
  std::string version;
  std::filesystem::path executable;
  // Plain HTTP and loopback addresses; only builds with test seams honour it.
  bool insecure_transport_for_tests = false;
};

void configure_updater(UpdaterSource source);

// The updater for the current configuration; the error says why it cannot be used.
std::expected<updater::Updater, std::string> obtain_updater();

// {"version", "date", "body"}: date and body null when the manifest has none.
OrderedJson update_info(const updater::AvailableUpdate& update);

// The start-up check: logs its outcome and emits "update-available" when an
// update is offered. Never fails; a failure is only logged.
void check_updates_at_startup(AppHandle& app);

}  // namespace tabrelle::updates
