/*
 * Brings a database's schema up to date by running the embedded SQL whose versions the bookkeeping
 * table lacks. The runner creates that table when needed, reads the recorded versions into a set,
 * sorts the remaining migrations by version and passes them one by one to apply. There a
 * migration's SQL and its bookkeeping row are committed together, so a run that stops midway keeps
 * what was committed before it, and the next run picks up at the migration that failed.
 */
#include "configuration/migrations.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace tabrelle {

std::string migration_version(std::string_view name) {
  // Without an underscore, find gives npos and substr keeps the whole name.
  std::string version(name.substr(0, name.find('_')));
  std::erase(version, '-');
  return version;
}

namespace {

std::expected<std::set<std::string>, std::string> applied_versions(sqlite::Connection& connection) {
  auto statement = sqlite::Statement::prepare(
      connection, fmt::format("SELECT version FROM {}", kMigrationTable));
  if (!statement) return std::unexpected(statement.error());
  std::set<std::string> versions;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return versions;
    auto version = statement->text(0);
    if (!version) return std::unexpected(version.error());
    versions.insert(std::move(*version));
  }
}

std::expected<void, std::string> apply(sqlite::Connection& connection,
                                       const EmbeddedMigration& migration,
                                       const std::string& version) {
  if (auto begun = connection.execute("BEGIN"); !begun) return begun;
  // Gathers a failure of any step after BEGIN, a failed COMMIT included, into one result, so that
  // the single ROLLBACK below covers them all.
  auto applied = [&]() -> std::expected<void, std::string> {
    if (auto ran = connection.execute(std::string(migration.up_sql)); !ran) return ran;
    auto record = sqlite::Statement::prepare(
        connection, fmt::format("INSERT INTO {} (version) VALUES (?1)", kMigrationTable));
    if (!record) return std::unexpected(record.error());
    if (auto bound = record->bind_text(1, version); !bound) return bound;
    if (auto ran = record->run(); !ran) return ran;
    return connection.execute("COMMIT");
  }();
  // The rollback's own result is dropped, so the caller gets the error that caused it.
  if (!applied) connection.execute("ROLLBACK");
  return applied;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> run_pending_migrations(
    sqlite::Connection& connection, std::span<const EmbeddedMigration> migrations) {
  if (auto created = connection.execute(
          fmt::format("CREATE TABLE IF NOT EXISTS {} (version VARCHAR(50) PRIMARY KEY NOT NULL, "
                      "run_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)",
                      kMigrationTable));
      !created)
    return std::unexpected(
        fmt::format("Failed to create the migration table: {}", created.error()));

  auto done = applied_versions(connection);
  if (!done)
    return std::unexpected(fmt::format("Failed to read applied migrations: {}", done.error()));

  std::vector<std::pair<std::string, const EmbeddedMigration*>> pending;
  for (const auto& migration : migrations) {
    auto version = migration_version(migration.name);
    // The set is not updated here: of two listed migrations with the same version, both become
    // pending, and the second fails on the table's primary key.
    if (!done->contains(version)) pending.emplace_back(std::move(version), &migration);
  }
  // Versions compare as text, which matches numeric order only while they have equal length: "9"
  // would sort after "10".
  std::ranges::sort(pending, {}, &decltype(pending)::value_type::first);

  std::vector<std::string> applied;
  for (const auto& [version, migration] : pending) {
    if (auto ran = apply(connection, *migration, version); !ran)
      return std::unexpected(
          fmt::format("Failed to run migration {}: {}", migration->name, ran.error()));
    applied.push_back(version);
  }
  return applied;
}

}  // namespace tabrelle
