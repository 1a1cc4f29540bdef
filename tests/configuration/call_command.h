#pragma once
// Runs an application command the way the dispatcher does: arguments are
// extracted from a JSON object with the command table's keys and types, then
// the body runs on the calling thread.
#include <gtest/gtest.h>

#include "main/command_args.h"
#include "main/command_table.h"

namespace tabrelle::testing {

inline CommandResult call_command(AppHandle& app, std::string_view name,
                                  Json payload = Json::object()) {
  const CommandSpec* spec = find_command(name);
  if (!spec) return std::unexpected(std::string("no such command"));
  auto args = extract_args(name, spec->args, CommandPayload(std::move(payload)));
  if (!args) return std::unexpected(args.error());
  return spec->body(app, *args);
}

// The answer parsed, failing the test when the command failed.
inline Json call_ok(AppHandle& app, std::string_view name, Json payload = Json::object()) {
  auto result = call_command(app, name, std::move(payload));
  EXPECT_TRUE(result) << name << ": " << result.error();
  return result ? Json::parse(*result) : Json();
}

}  // namespace tabrelle::testing
