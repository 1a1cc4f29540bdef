#include "configuration/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "configuration/settings_store.h"
#include "configuration/test_database.h"
#include "platform/data_protection.h"

namespace tabrelle {
namespace {

std::string raw_value(sqlite::Connection& c, const std::string& key) {
  auto statement =
      sqlite::Statement::prepare(c, "SELECT setting_value FROM settings WHERE setting_key = ?1");
  if (!statement) return "<prepare>";
  (void)statement->bind_text(1, key);
  if (!statement->step().value_or(false)) return "<none>";
  return statement->text(0).value_or("<type>");
}

std::int64_t settings_rows(sqlite::Connection& c) {
  auto statement = sqlite::Statement::prepare(c, "SELECT COUNT(*) FROM settings");
  (void)statement->step();
  return statement->int64(0).value_or(-1);
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class SettingsStore : public testing::DatabaseTest {
 protected:
  void write(const std::string& key, const std::string& value) {
    auto written = write_setting(state_, key, value);
    ASSERT_TRUE(written) << written.error();
  }
  std::string read(const std::string& key) { return read_setting(state_, key).setting_value; }
};

TEST_F(SettingsStore, MissingKeysReadEmptyAndWritesInsertThenReplace) {
  EXPECT_EQ(read("never_written"), "");
  const auto before = db([](sqlite::Connection& c) { return settings_rows(c); });
  write("vrko_auto_apply", "1");
  write("vrko_auto_apply", " 0 ");
  EXPECT_EQ(read("vrko_auto_apply"), " 0 ");
  EXPECT_EQ(db([](sqlite::Connection& c) { return settings_rows(c); }), before + 1);
  write("blank", "");
  EXPECT_EQ(read("blank"), "");
  write("API_CHOICE", "claude");
  EXPECT_EQ(read("api_choice"), "proxy");
  EXPECT_EQ(read("API_CHOICE"), "claude");
  EXPECT_EQ(read_setting(state_, "API_CHOICE").setting_key, "API_CHOICE");
}

TEST_F(SettingsStore, CredentialsAreProtectedAtRestAndReadBackPlain) {
  const std::pair<std::string, std::string> secrets[] = {
      {"api_key_claude", "sk-ant-api03-first-secret"},
      {"api_key_claude_oauth", "sk-ant-oat01-second-secret"},
      {"api_key_other", "third-secret-value"},
      {"openai_codex_access", "eyJ-access-secret"},
      {"openai_codex_refresh", "rt-refresh-secret"},
  };
  for (const auto& [key, value] : secrets) write(key, value);
  write("model_claude", "plain-model-name");

  for (const auto& [key, value] : secrets) {
    SCOPED_TRACE(key);
    EXPECT_EQ(read(key), value);
    const auto raw = db([&](sqlite::Connection& c) { return raw_value(c, key); });
    EXPECT_TRUE(platform::is_protected(raw)) << raw;
  }
  EXPECT_EQ(db([](sqlite::Connection& c) { return raw_value(c, "model_claude"); }),
            "plain-model-name");

  // What is on the disk: the database and its write-ahead log, which holds
  // recent commits until a checkpoint copies them into the database.
  auto wal = home_.database_file();
  wal += "-wal";
  const auto bytes =
      file_bytes(home_.database_file()) + (std::filesystem::exists(wal) ? file_bytes(wal) : "");
  EXPECT_NE(bytes.find("plain-model-name"), std::string::npos);
  for (const auto& [key, value] : secrets)
    EXPECT_EQ(bytes.find(value), std::string::npos) << key << " is in the file in plain text";
}

TEST_F(SettingsStore, PlainAndEmptyCredentialsReadUnchanged) {
  db([](sqlite::Connection& c) {
    ASSERT_TRUE(c.execute("INSERT INTO settings VALUES ('api_key_claude_oauth', 'legacy-plain')"));
  });
  EXPECT_EQ(read("api_key_claude_oauth"), "legacy-plain");
  EXPECT_EQ(read("api_key_claude"), "");  // the empty seed

  write("api_key_claude", "");
  EXPECT_EQ(db([](sqlite::Connection& c) { return raw_value(c, "api_key_claude"); }), "");
}

TEST_F(SettingsStore, DamagedProtectedValueReadsEmpty) {
  write("api_key_claude", "secret");
  db([](sqlite::Connection& c) {
    ASSERT_TRUE(
        c.execute("UPDATE settings SET setting_value = setting_value || 'AAAA' WHERE "
                  "setting_key = 'api_key_claude'"));
  });
  EXPECT_EQ(read("api_key_claude"), "");
}

TEST_F(SettingsStore, KeyFileIsPrivateAndOutsideTheDataFolder) {
  write("api_key_claude", "secret");
  auto key_path = platform::data_protection_key_path();
  ASSERT_TRUE(key_path);
  EXPECT_EQ(key_path->parent_path(), home_.root() / "config" / "com.tabrelle.desktop");
  struct stat info {};
  ASSERT_EQ(::stat(key_path->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
}

TEST_F(SettingsStore, CodexTokensRoundTripAndClear) {
  EXPECT_EQ(read_codex_tokens(state_).access, "");
  for (std::int64_t expires : {std::int64_t{-5}, std::int64_t{1000}}) {
    ASSERT_TRUE(save_codex_tokens(state_, {"acc", "ref", expires, "acct"}));
    const auto stored = read_codex_tokens(state_);
    EXPECT_EQ(stored.access, "acc");
    EXPECT_EQ(stored.refresh, "ref");
    EXPECT_EQ(stored.expires_ms, std::to_string(expires));
    EXPECT_EQ(stored.account_id, "acct");
  }
  ASSERT_TRUE(clear_codex_tokens(state_));
  const auto cleared = read_codex_tokens(state_);
  EXPECT_EQ(cleared.access + cleared.refresh + cleared.expires_ms + cleared.account_id, "");
  db([](sqlite::Connection& c) {
    for (auto key : {kCodexAccessKey, kCodexRefreshKey, kCodexExpiresKey, kCodexAccountKey})
      EXPECT_EQ(raw_value(c, std::string(key)), "") << key;
  });
}

TEST_F(SettingsStore, CodexTokenWriteStopsAtTheFirstFailure) {
  ASSERT_TRUE(save_codex_tokens(state_, {"old-acc", "old-ref", 1, "old-acct"}));
  db([](sqlite::Connection& c) {
    ASSERT_TRUE(
        c.execute("CREATE TRIGGER refuse_expiry BEFORE UPDATE ON settings WHEN NEW.setting_key = "
                  "'openai_codex_expires_ms' BEGIN SELECT RAISE(ABORT, 'expiry refused'); END;"));
  });
  auto saved = save_codex_tokens(state_, {"new-acc", "new-ref", 2, "new-acct"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Failed to persist openai_codex_expires_ms: expiry refused");
  const auto stored = read_codex_tokens(state_);
  EXPECT_EQ(stored.access, "new-acc");
  EXPECT_EQ(stored.refresh, "new-ref");
  EXPECT_EQ(stored.expires_ms, "1");
  EXPECT_EQ(stored.account_id, "old-acct");
}

TEST_F(SettingsStore, UserIdWritesAndClears) {
  EXPECT_EQ(read_user_id(state_), "");
  ASSERT_TRUE(write_user_id(state_, "user_a_b"));
  EXPECT_EQ(read_user_id(state_), "user_a_b");
  ASSERT_TRUE(clear_user_id(state_));
  EXPECT_EQ(read_user_id(state_), "");
}

TEST(SettingFromRow, RefusesMissingOrNonTextColumns) {
  testing::TempHome home;
  auto c = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0);
  ASSERT_TRUE(c);
  for (const char* sql :
       {"SELECT 'k' AS setting_key", "SELECT 'k' AS setting_key, 5 AS setting_value",
        "SELECT NULL AS setting_key, 'v' AS setting_value"}) {
    SCOPED_TRACE(sql);
    auto statement = sqlite::Statement::prepare(*c, sql);
    ASSERT_TRUE(statement);
    ASSERT_TRUE(statement->step().value_or(false));
    EXPECT_FALSE(setting_from_row(*statement));
  }
}

}  // namespace
}  // namespace tabrelle
