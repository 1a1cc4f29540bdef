#pragma once
// Extraction of typed arguments from a call's JSON object.
#include <expected>
#include <string>
#include <vector>

#include "main/command_types.h"

namespace tabrelle {

// Extracts `specs` in order from `payload`; the first failure is returned as
// the full "invalid args `{key}` for command `{name}`: {reason}" text.
std::expected<CommandArgs, std::string> extract_args(std::string_view command,
                                                     const std::vector<ArgSpec>& specs,
                                                     const CommandPayload& payload);

// Describes why `value` is not of the requested kind, in the words a typed
// JSON reader uses ("invalid type: string \"x\", expected i64").
std::string describe_mismatch(const Json& value, std::string_view expected);

}  // namespace tabrelle
