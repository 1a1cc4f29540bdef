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

void answer_call(const CommandSpec& spec, const std::function<void(CommandResult)>& answer,
                 CommandResult result) {
  // A command that does not answer on success (the restart) still reports its
  // failure, so the page is never left waiting on an error.
  if (!answer || (!spec.answers && result.has_value())) return;
  answer(std::move(result));
}

const CommandSpec* find_in(std::span<const CommandSpec> table, std::string_view name) {
  for (const auto& spec : table)
    if (spec.name == name) return &spec;
  return nullptr;
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

bool dispatch_command(CommandCall& call) {
  return dispatch_command(command_table(), call);
}

bool dispatch_command(std::span<const CommandSpec> table, CommandCall& call) {
  const CommandSpec* spec = find_in(table, call.name);
  if (spec == nullptr) return false;

  if (spec->mode == RunMode::Synchronous) {
    answer_call(*spec, call.answer, run_command(*spec, *call.app, call.payload));
    return true;
  }

  spawn_task(
      [spec, app = call.app, payload = std::move(call.payload), answer = std::move(call.answer)] {
        answer_call(*spec, answer, run_command(*spec, *app, payload));
      },
      std::string(spec->name), spec->lane);
  return true;
}

}  // namespace tabrelle
