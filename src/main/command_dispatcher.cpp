#include "main/command_dispatcher.h"

#include <fmt/format.h>

#include <exception>

#include "main/command_args.h"
#include "main/command_table.h"
#include "main/task_runtime.h"

namespace tabrelle {
namespace {

// Runs extraction and the body; converts an escaping exception into an error
// text so the call is still answered exactly once.
CommandResult run_command(const CommandSpec& spec, AppHandle& app, const CommandPayload& payload) {
  try {
    auto args = extract_args(spec.name, spec.args, payload);
    if (!args) return std::unexpected(args.error());
    return spec.body(app, *args);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("{} failed: {}", spec.name, e.what()));
  } catch (...) {
    return std::unexpected(fmt::format("{} failed", spec.name));
  }
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

bool dispatch_command(CommandCall& call) {
  const CommandSpec* spec = find_command(call.name);
  if (spec == nullptr) return false;

  if (spec->mode == RunMode::Synchronous) {
    CommandResult result = run_command(*spec, *call.app, call.payload);
    if (spec->answers && call.answer) call.answer(std::move(result));
    return true;
  }

  spawn_task(
      [spec, app = call.app, payload = std::move(call.payload), answer = std::move(call.answer)] {
        CommandResult result = run_command(*spec, *app, payload);
        if (answer) answer(std::move(result));
      },
      std::string(spec->name));
  return true;
}

}  // namespace tabrelle
