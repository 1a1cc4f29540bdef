#pragma once
// The SQL migrations compiled into the program (generated from migrations/).
#include <span>
#include <string_view>

namespace tabrelle {

struct EmbeddedMigration {
  std::string_view name;    // "2024-10-10-232810_add_tables"
  std::string_view up_sql;  // one or more statements
};

// In ascending name order.
std::span<const EmbeddedMigration> embedded_migrations();

}  // namespace tabrelle
