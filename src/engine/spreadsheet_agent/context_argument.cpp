// The dispatcher's check of the `workbookContext` argument.
#include "engine/spreadsheet_agent/workbook_context.h"
#include "main/command_bodies.h"

namespace tabrelle::commands {

std::expected<void, std::string> validate_workbook_context(const Json& value) {
  auto context = agent::read_workbook_context(value);
  if (!context) return std::unexpected(context.error());
  return {};
}

}  // namespace tabrelle::commands
