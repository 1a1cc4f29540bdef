#pragma once
// Shapes shared by the command dispatcher and the command bodies.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "configuration/app_handle.h"
#include "main/task_runtime.h"
#include "util/json.h"

namespace tabrelle {

// Success carries one serialised JSON value ("null" when there is nothing to
// return); failure carries the plain error text the page receives.
using CommandResult = std::expected<std::string, std::string>;

inline CommandResult ok_null() {
  return std::string("null");
}
inline CommandResult ok_json(const Json& value) {
  return dump_compact(value);
}
inline CommandResult ok_json(const OrderedJson& value) {
  return dump_compact(value);
}

// The page normally sends a JSON object; the bridge may also deliver raw bytes.
struct RawBytesPayload {
  std::vector<std::uint8_t> bytes;
};
using CommandPayload = std::variant<Json, RawBytesPayload>;

// One call from the page. `answer` must be called exactly once.
struct CommandCall {
  std::string name;
  CommandPayload payload = Json::object();
  AppHandlePtr app;
  std::function<void(CommandResult)> answer;
};

enum class ArgType { Text, OptionalText, Int64, OptionalInt64, WorkbookContext };

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// Argument values extracted from a call, looked up by their camelCase key.
class CommandArgs {
 public:
  using Value = std::variant<std::monostate, std::string, std::int64_t, Json>;

  void set(std::string_view key, Value value) { values_[std::string(key)] = std::move(value); }

  const std::string& text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  std::int64_t int64(std::string_view key) const;
  std::optional<std::int64_t> optional_int64(std::string_view key) const;
  const Json& object(std::string_view key) const;

 private:
  const Value& at(std::string_view key) const;
  std::map<std::string, Value, std::less<>> values_;
};

using CommandBody = CommandResult (*)(AppHandle& app, const CommandArgs& args);
// Checks that a JSON value converts to the declared record; the error is the
// description of the first mismatch.
using ArgValidator = std::expected<void, std::string> (*)(const Json& value);

enum class RunMode { Spawned, Synchronous };

struct CommandSpec {
  std::string_view name;
  RunMode mode;
  std::vector<ArgSpec> args;  // in extraction order; the application handle is implicit
  CommandBody body;
  bool answers = true;  // false only for the restart, which ends the process instead
  // Spawned commands that wait on the network or the user run apart from the
  // quick ones, so they cannot hold them up.
  TaskLane lane = TaskLane::Short;
};

}  // namespace tabrelle
