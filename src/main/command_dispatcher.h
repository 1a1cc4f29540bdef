#pragma once
#include <span>

#include "main/command_types.h"

namespace tabrelle {

// Routes one page call to its application command. Returns false (leaving the
// call untouched) for an unknown name; the caller then answers
// "Command {} not found". Synchronous commands run and answer before it
// returns; the others are extracted, run and answered on a task of their own.
// Every call is answered exactly once: a body that throws is answered with the
// exception's text. The restart answers only when it fails (on success the
// process is replaced instead).
bool dispatch_command(CommandCall& call);

// The same over another table (tests).
bool dispatch_command(std::span<const CommandSpec> table, CommandCall& call);

// The framework's text for a name no handler takes.
std::string command_not_found_text(std::string_view name);

}  // namespace tabrelle
