#include "configuration/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "configuration/embedded_migrations.h"
#include "configuration/migrations.h"
#include "platform/folders.h"
#include "util/log.h"

namespace tabrelle {
namespace {

constexpr std::string_view kLogTarget = "tabrelle::configuration::database";

// Creates the file owner-only before SQLite sees it (SQLite would use the
// umask), and tightens a file an earlier version left readable by others.
void make_private_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) ::fchmod(fd, 0600);
    ::close(fd);
  }
}

// Write-ahead logging with a full sync: a commit appends to the log and syncs
// it once, where the rollback journal synced several times per commit, and an
// acknowledged commit is on the disk before the call returns (a killed process
// or a power cut loses nothing it was told was written). The mode stays in the
// file; where the file system cannot share the log's index, SQLite keeps the
// rollback journal, which is just as safe.
sqlite::Result<void> use_durable_write_ahead_log(sqlite::Connection& connection) {
  if (auto wal = connection.execute("PRAGMA journal_mode = WAL"); !wal) return wal;
  return connection.execute("PRAGMA synchronous = FULL");
}

}  // namespace

int database_open_flags() {
  return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
}

std::expected<sqlite::Connection, std::string> open_database_in(
    const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec))
    return std::unexpected(std::string("The app data directory should be created."));
  ::chmod(folder.c_str(), 0700);

  const auto file = folder / kDatabaseFileName;
  log::info(kLogTarget, "SQLITE_PATH: {}", file.string());
  make_private_file(file);

  auto connection = sqlite::Connection::open(file.string(), database_open_flags(), kBusyTimeoutMs);
  if (!connection)
    return std::unexpected(fmt::format("Database initialization failed: {}", connection.error()));
  // Preparing a statement over the schema table makes SQLite read the file's
  // header and schema (no data rows), so a file that is no database fails here.
  if (auto probe = sqlite::Statement::prepare(*connection, "SELECT 1 FROM sqlite_master LIMIT 0");
      !probe)
    return std::unexpected(fmt::format("Database initialization failed: {}", probe.error()));
  if (auto durable = use_durable_write_ahead_log(*connection); !durable)
    return std::unexpected(fmt::format("Database initialization failed: {}", durable.error()));

  {
    auto migration_connection =
        sqlite::Connection::open(file.string(), database_open_flags(), kBusyTimeoutMs);
    if (!migration_connection)
      return std::unexpected(
          fmt::format("Error connecting to database: {}", migration_connection.error()));
    if (auto durable = use_durable_write_ahead_log(*migration_connection); !durable)
      return std::unexpected(fmt::format("Error connecting to database: {}", durable.error()));
    auto applied = run_pending_migrations(*migration_connection, embedded_migrations());
    if (!applied) return std::unexpected(applied.error());
    if (!applied->empty()) log::info(kLogTarget, "Applied {} database migrations", applied->size());
  }
  return connection;
}

std::expected<sqlite::Connection, std::string> open_database() {
  auto folder = platform::app_data_dir();
  if (!folder) return std::unexpected(std::string("The app data directory should exist."));
  return open_database_in(*folder);
}

std::expected<void, std::string> open_database_into(AppState& state) {
  auto connection = open_database();
  if (!connection) return std::unexpected(connection.error());
  state.store_connection(std::move(*connection));
  return {};
}

}  // namespace tabrelle
