#pragma once
#include "main/command_types.h"

namespace tabrelle {

// Routes one page call to its application command. Returns false (leaving the
// call untouched) for an unknown name; the caller then answers
// "Command {} not found". Synchronous commands run and answer before it
// returns; the others are extracted, run and answered on a task of their own.
// A body that throws is answered with the exception's text.
bool dispatch_command(CommandCall& call);

// The framework's text for a name no handler takes.
std::string command_not_found_text(std::string_view name);

}  // namespace tabrelle
