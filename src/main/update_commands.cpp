/*
 * Builds an updater from the stored configuration and uses it for the start-up check and the two
 * page commands. configure_updater must run first; until then obtain_updater returns an error.
 * Each check or install obtains its own updater and asks again, so no result carries over from one
 * call to the next. The start-up check reports through the log and an event, while the commands
 * return their outcome to the caller.
 */
#include "main/update_commands.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>

#include "context/app_config.h"
#include "main/command_bodies.h"
#include "util/log.h"

namespace tabrelle::updates {
namespace {

constexpr const char* kLogTarget = "tabrelle";

// The source stays empty until configure_updater runs; the mutex guards each access to it.
struct SourceCell {
  std::mutex mutex;
  std::optional<UpdaterSource> source;
};

SourceCell& source_cell() {
  static SourceCell* cell = new SourceCell;  // read by tasks that may outlive main
  return *cell;
}

}  // namespace

void configure_updater(UpdaterSource source) {
  auto& cell = source_cell();
  std::lock_guard lock(cell.mutex);
  cell.source = std::move(source);
}

std::expected<updater::Updater, std::string> obtain_updater() {
  // The source is copied under the lock and used after the lock is released, so configure_updater
  // does not wait for the configuration to be read or the updater to be created.
  UpdaterSource source;
  {
    auto& cell = source_cell();
    std::lock_guard lock(cell.mutex);
    if (!cell.source) return std::unexpected(std::string("the updater is not configured"));
    source = *cell.source;
  }
  auto config = context::updater_config_from_plugins(source.plugins);
  if (!config) return std::unexpected(config.error());
  return updater::Updater::create(updater::UpdaterSettings{
      .endpoints = config->endpoints,
      .pubkey = config->pubkey,
      .current_version = source.version,
      .executable = source.executable,
      .allow_insecure_transport = source.insecure_transport_for_tests,
  });
}

OrderedJson update_info(const updater::AvailableUpdate& update) {
  OrderedJson info = OrderedJson::object();
  info["version"] = update.version;
  info["date"] = update.date ? OrderedJson(*update.date) : OrderedJson(nullptr);
  info["body"] = update.notes ? OrderedJson(*update.notes) : OrderedJson(nullptr);
  return info;
}

void check_updates_at_startup(AppHandle& app) {
  log::info(kLogTarget, "Checking for updates...");
  auto updater = obtain_updater();
  if (!updater) {
    log::error(kLogTarget, "Failed to get updater: {}", updater.error());
    return;
  }
  auto update = updater->check();
  // The result has two layers: an error when the check failed, otherwise a value that is empty
  // when no update is offered. Only the second dereference reaches the update itself.
  if (!update) {
    // Starting without a network is ordinary; only an answer that cannot be used is an error.
    if (update.error().starts_with(updater::kUpdateServerUnreachable)) {
      log::info(kLogTarget, "Update check skipped: {}", update.error());
    } else {
      log::error(kLogTarget, "Update check failed: {}", update.error());
    }
    return;
  }
  if (!*update) {
    log::info(kLogTarget, "App is up to date");
    return;
  }
  log::info(kLogTarget, "Update available: {}", (*update)->version);
  (void)app.emit("update-available", dump_compact(update_info(**update)));
}

}  // namespace tabrelle::updates

namespace tabrelle::commands {

CommandResult check_for_updates(AppHandle&, const CommandArgs&) {
  auto updater = updates::obtain_updater();
  if (!updater) return std::unexpected(fmt::format("updater: {}", updater.error()));
  auto update = updater->check();
  if (!update) return std::unexpected(fmt::format("Update check failed: {}", update.error()));
  // Having no update is a success here, answered with null; install_update treats the same result
  // as an error.
  if (!*update) return ok_null();
  return ok_json(updates::update_info(**update));
}

CommandResult install_update(AppHandle&, const CommandArgs&) {
  auto updater = updates::obtain_updater();
  if (!updater) return std::unexpected(fmt::format("updater: {}", updater.error()));
  // Checked again: an earlier check's answer is never reused.
  auto update = updater->check();
  if (!update) return std::unexpected(fmt::format("Update check failed: {}", update.error()));
  // The update the page was told about may no longer be offered by the time this check runs, which
  // leaves nothing to install.
  if (!*update) return std::unexpected(std::string("No update available"));
  if (auto installed = updater->download_and_install(**update); !installed)
    return std::unexpected(fmt::format("install: {}", installed.error()));
  return ok_null();
}

}  // namespace tabrelle::commands
