// The page's model commands: the model in effect per provider, and the user's
// choice, kept in memory for the clients and in the settings for the next start.
#include <fmt/format.h>

#include "configuration/settings_store.h"
#include "engine/provider_config/provider_config.h"
#include "main/command_bodies.h"
#include "util/log.h"

namespace tabrelle::commands {
namespace {

constexpr std::string_view kLogTarget = "tabrelle::engine::workbook::settings_commands";

}  // namespace

CommandResult vrko_get_model(AppHandle&, const CommandArgs& args) {
  return ok_json(Json(provider_config::model_for_provider(args.text("provider"))));
}

CommandResult vrko_set_model(AppHandle& app, const CommandArgs& args) {
  const std::string& provider = args.text("provider");
  const std::string& model = args.text("model");
  log::info(kLogTarget, "vrko_set_model: provider={} model={}", provider, model);
  std::string_view key;
  if (provider == "claude") {
    key = "model_claude";
  } else if (provider == "openai-codex") {
    key = "model_openai_codex";
  } else {
    return std::unexpected(fmt::format("unknown provider '{}'", provider));
  }
  provider_config::set_model_for_provider(provider, model);
  if (auto written = write_setting(app.state(), key, model); !written)
    return std::unexpected(fmt::format("insert_or_update_setting failed: {}", written.error()));
  return ok_null();
}

}  // namespace tabrelle::commands
