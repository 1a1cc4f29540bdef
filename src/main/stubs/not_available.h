/*
 * Builds the error answer the placeholder commands share, naming the command in its text.
 */
#pragma once
#include <fmt/format.h>

#include "main/command_types.h"

namespace tabrelle::commands {

inline CommandResult not_available(std::string_view name) {
  return std::unexpected(fmt::format("{} is not available yet in this build", name));
}

}  // namespace tabrelle::commands
