#pragma once
// Opening the application database: the private data folder, the kept
// connection and the embedded migrations, run once on a connection of their own.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "configuration/sqlite.h"
#include "configuration/state.h"

namespace tabrelle {

inline constexpr std::string_view kDatabaseFileName = "tabrelle.sqlite";
inline constexpr int kBusyTimeoutMs = 5000;

// Flags of every connection to the database file.
int database_open_flags();

// Opens (creating when missing) the database in `folder`, which is created
// with mode 0700; the file is kept at 0600. The error is the start-up's fatal
// message ("The app data directory should be created.", "Database
// initialization failed: ...", "Error connecting to database: ...", or the
// migration runner's error).
std::expected<sqlite::Connection, std::string> open_database_in(
    const std::filesystem::path& folder);

// open_database_in the application data folder; "The app data directory
// should exist." when that folder cannot be determined.
std::expected<sqlite::Connection, std::string> open_database();

// Set-up: opens the database and stores the connection in `state`. On failure
// the caller prints the message and ends the process with code 101.
std::expected<void, std::string> open_database_into(AppState& state);

}  // namespace tabrelle
