// The page's generic settings commands. Values are never logged.
#include <fmt/format.h>

#include "configuration/settings_store.h"
#include "main/command_bodies.h"
#include "util/log.h"

namespace tabrelle::commands {
namespace {

constexpr std::string_view kLogTarget = "tabrelle::engine::workbook::settings_commands";

}  // namespace

// Answers with the setting_value field alone; anything else in the result of read_setting stays
// out of the reply.
CommandResult vrko_get_setting(AppHandle& app, const CommandArgs& args) {
  return ok_json(Json(read_setting(app.state(), args.text("key")).setting_value));
}

// Answers null once the value is stored. The key is logged before the write, so a failed attempt
// leaves a trace as well.
CommandResult vrko_set_setting(AppHandle& app, const CommandArgs& args) {
  const auto& key = args.text("key");
  log::info(kLogTarget, "vrko_set_setting: key={} (value redacted)", key);
  if (auto written = write_setting(app.state(), key, args.text("value")); !written)
    return std::unexpected(fmt::format("insert_or_update_setting failed: {}", written.error()));
  return ok_null();
}

}  // namespace tabrelle::commands
