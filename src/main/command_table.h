#pragma once
#include <span>

#include "main/command_types.h"

namespace tabrelle {

// The 28 application commands: names, argument keys in extraction order,
// how each runs, and its body.
std::span<const CommandSpec> command_table();

// Exact, case-sensitive lookup; nullptr for an unknown name.
const CommandSpec* find_command(std::string_view name);

}  // namespace tabrelle
