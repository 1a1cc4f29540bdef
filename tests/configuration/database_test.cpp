#include "configuration/database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "configuration/migrations.h"
#include "configuration/settings.h"
#include "configuration/test_database.h"

namespace tabrelle {
namespace {

using testing::DatabaseTest;
using testing::ScopedEnv;
using testing::TempHome;

std::vector<std::string> column_texts(sqlite::Connection& connection, const std::string& sql) {
  std::vector<std::string> out;
  auto statement = sqlite::Statement::prepare(connection, sql);
  EXPECT_TRUE(statement) << statement.error();
  if (!statement) return out;
  while (true) {
    auto row = statement->step();
    EXPECT_TRUE(row) << row.error();
    if (!row || !*row) break;
    auto text = statement->text(0);
    out.push_back(text ? *text : "<" + text.error() + ">");
  }
  return out;
}

std::int64_t count(sqlite::Connection& connection, const std::string& sql) {
  auto statement = sqlite::Statement::prepare(connection, sql);
  if (!statement || !statement->step().value_or(false)) return -1;
  return statement->int64(0).value_or(-1);
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

const std::vector<std::string> kAllVersions = {
    "20241010232810", "20260310000000", "20260421000000", "20260504000000", "20260505000000",
    "20260506000000", "20260506100000", "20260519000000", "20260525000000"};

class NewDatabase : public DatabaseTest {};

TEST_F(NewDatabase, RunsAllMigrationsAndSeedsSettingsInPrivateFiles) {
  EXPECT_EQ(mode_of(home_.app_data()), 0700u);
  EXPECT_EQ(mode_of(home_.database_file()), 0600u);
  db([&](sqlite::Connection& c) {
    EXPECT_EQ(column_texts(c, "SELECT version FROM __diesel_schema_migrations ORDER BY version"),
              kAllVersions);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM settings"), 12);
    EXPECT_EQ(get_setting(c, "api_choice").setting_value, "proxy");
    EXPECT_EQ(get_setting(c, "model_claude").setting_value, "claude-sonnet-4-5-20250929");
    EXPECT_EQ(count(c, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM pragma_table_info('spreadsheet_sessions')"), 11);
    EXPECT_EQ(count(c,
                    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE "
                    "'idx_spreadsheet_%'"),
              3);
  });
}

TEST_F(NewDatabase, SecondOpenRunsNoMigrationAndKeepsChangedValues) {
  db([&](sqlite::Connection& c) {
    ASSERT_TRUE(
        c.execute("UPDATE settings SET setting_value = 'claude' WHERE setting_key = "
                  "'api_choice'"));
  });
  auto again = open_database();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(get_setting(*again, "api_choice").setting_value, "claude");
  EXPECT_EQ(count(*again, "SELECT COUNT(*) FROM __diesel_schema_migrations"), 9);
  auto rerun = run_pending_migrations(*again, embedded_migrations());
  ASSERT_TRUE(rerun) << rerun.error();
  EXPECT_TRUE(rerun->empty());
}

TEST_F(NewDatabase, DeletingASessionCascadesAndUnknownSessionsAreRefused) {
  db([&](sqlite::Connection& c) {
    ASSERT_TRUE(
        c.execute("INSERT INTO spreadsheet_sessions (id, name, workbook_path) VALUES "
                  "('s1', 'n', 'p')"));
    ASSERT_TRUE(
        c.execute("INSERT INTO spreadsheet_session_messages (session_id, role, payload) "
                  "VALUES ('s1', 'user', '{}')"));
    auto orphan = c.execute(
        "INSERT INTO spreadsheet_session_messages (session_id, role, payload) VALUES ('nope', "
        "'user', '{}')");
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
    ASSERT_TRUE(c.execute("DELETE FROM spreadsheet_sessions WHERE id = 's1'"));
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM spreadsheet_session_messages"), 0);
  });
}

TEST(ExistingDatabase, FirstMigrationKeepsSettingsAlreadyPresent) {
  TempHome home;
  std::filesystem::create_directories(home.app_data());
  {
    auto raw = sqlite::Connection::open(home.database_file().string(), database_open_flags(), 0);
    ASSERT_TRUE(raw);
    ASSERT_TRUE(raw->execute(
        "CREATE TABLE settings (setting_key TEXT NOT NULL PRIMARY KEY DEFAULT '', setting_value "
        "TEXT NOT NULL DEFAULT ''); INSERT INTO settings VALUES ('model_claude', 'mine');"));
  }
  ::chmod(home.database_file().c_str(), 0644);
  auto opened = open_database();
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(get_setting(*opened, "model_claude").setting_value, "mine");
  EXPECT_EQ(get_setting(*opened, "api_choice").setting_value, "proxy");
  EXPECT_EQ(mode_of(home.database_file()), 0600u);
}

TEST(ExistingDatabase, FailingMigrationIsRolledBackAndNotRecorded) {
  TempHome home;
  std::filesystem::create_directories(home.app_data());
  {
    // A file whose sessions table already has the column the last migration adds.
    auto raw = sqlite::Connection::open(home.database_file().string(), database_open_flags(), 0);
    ASSERT_TRUE(raw);
    ASSERT_TRUE(raw->execute(
        "CREATE TABLE spreadsheet_sessions (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
        "workbook_path TEXT NOT NULL, created_at TEXT, updated_at TEXT, last_opened_at TEXT, "
        "archived INTEGER NOT NULL DEFAULT 0, total_cache_read_tokens INTEGER NOT NULL DEFAULT "
        "0)"));
  }
  auto opened = open_database();
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("2026-05-25-000000_add_session_token_totals"), std::string::npos)
      << opened.error();
  EXPECT_NE(opened.error().find("duplicate column name"), std::string::npos) << opened.error();

  auto check = sqlite::Connection::open(home.database_file().string(), database_open_flags(), 0);
  ASSERT_TRUE(check);
  auto versions = column_texts(*check, "SELECT version FROM __diesel_schema_migrations");
  EXPECT_EQ(versions.size(), 8u);
  // The earlier statements of the failed migration were rolled back too.
  EXPECT_EQ(count(*check,
                  "SELECT COUNT(*) FROM pragma_table_info('spreadsheet_sessions') WHERE "
                  "name = 'total_input_tokens'"),
            0);
}

struct FatalCase {
  const char* name;
  void (*arrange)(const TempHome&);
  const char* message_start;
};

TEST(OpenDatabaseFailures, AreReportedWithTheStartUpMessage) {
  const FatalCase cases[] = {
      {"data folder is a file",
       [](const TempHome& h) {
         std::filesystem::create_directories(h.data_home());
         std::ofstream(h.app_data()) << "x";
       },
       "The app data directory should be created."},
      {"database path is a folder",
       [](const TempHome& h) { std::filesystem::create_directories(h.database_file()); },
       "Database initialization failed"},
      {"database file is text",
       [](const TempHome& h) {
         std::filesystem::create_directories(h.app_data());
         std::ofstream(h.database_file()) << "this is not a database, just some words of text\n";
       },
       "Database initialization failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    c.arrange(home);
    AppState state;
    auto opened = open_database_into(state);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with(c.message_start)) << opened.error();
    EXPECT_FALSE(state.has_connection());
  }
}

TEST(OpenDatabaseFailures, UnknownDataFolder) {
  ScopedEnv no_data("XDG_DATA_HOME", "");
  ScopedEnv no_home("HOME", "");
  auto opened = open_database();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "The app data directory should exist.");
}

TEST(AppStateLock, ReachingTheDatabaseBeforeSetUpThrows) {
  AppState state;
  EXPECT_THROW(state.with_connection([](sqlite::Connection&) { return 0; }), std::logic_error);
}

}  // namespace
}  // namespace tabrelle
