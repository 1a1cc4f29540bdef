#pragma once
// The migration runner: applies the embedded migrations that the bookkeeping
// table does not record yet, each in its own transaction.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/embedded_migrations.h"
#include "configuration/sqlite.h"

namespace tabrelle {

// The bookkeeping table's name is the one that database files written by
// earlier versions already carry.
inline constexpr std::string_view kMigrationTable = "__diesel_schema_migrations";

// "2024-10-10-232810_add_tables" -> "20241010232810".
std::string migration_version(std::string_view name);

// Runs the pending migrations in ascending version order and returns the
// versions it applied. A failing migration is rolled back and stops the run.
std::expected<std::vector<std::string>, std::string> run_pending_migrations(
    sqlite::Connection& connection, std::span<const EmbeddedMigration> migrations);

}  // namespace tabrelle
