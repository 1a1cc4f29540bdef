/*
 * Reads and writes single rows of the settings table, converting credential values on the way.
 * Writing and reading both ask is_credential_key, so the two directions agree on which values are
 * protected. The directions differ on failure: a read falls back to the empty value, while a write
 * hands the error to its caller.
 */
#include "configuration/settings.h"

#include <fmt/format.h>

#include "platform/data_protection.h"

namespace tabrelle {

bool is_credential_key(std::string_view key) {
  // The prefix already takes in names such as api_key_claude and api_key_claude_oauth; the two
  // Codex names lack it and are therefore matched in full.
  return key.starts_with("api_key_") || key == "openai_codex_access" ||
         key == "openai_codex_refresh";
}

sqlite::Result<Setting> setting_from_row(const sqlite::Statement& row) {
  auto key = row.text("setting_key");
  if (!key) return std::unexpected(key.error());
  auto value = row.text("setting_value");
  if (!value) return std::unexpected(value.error());
  return Setting{std::move(*key), std::move(*value)};
}

namespace {

sqlite::Result<Setting> read_setting_row(sqlite::Connection& connection, std::string_view key) {
  auto statement = sqlite::Statement::prepare(
      connection, "SELECT * FROM settings WHERE setting_key = @setting_key LIMIT 1");
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_text("@setting_key", key); !bound)
    return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  // No row counts as success with an empty value, so callers cannot tell a key that was never
  // saved from one saved as empty text.
  if (!*row) return Setting{std::string(key), std::string()};
  return setting_from_row(*statement);
}

// Both values are bound by name, so one helper serves the INSERT and the UPDATE although their
// placeholders appear in opposite order.
sqlite::Result<void> run_with_key_and_value(sqlite::Connection& connection, std::string_view sql,
                                            std::string_view key, std::string_view value) {
  auto statement = sqlite::Statement::prepare(connection, sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_text("@setting_key", key); !bound)
    return std::unexpected(bound.error());
  if (auto bound = statement->bind_text("@setting_value", value); !bound)
    return std::unexpected(bound.error());
  return statement->run();
}

}  // namespace

Setting get_setting(sqlite::Connection& connection, std::string_view key) {
  auto setting = read_setting_row(connection, key);
  if (!setting) return Setting{std::string(key), std::string()};
  if (is_credential_key(setting->setting_key)) {
    auto plain = platform::unprotect_if_marked(setting->setting_value);
    // A credential that cannot be unprotected reads as empty, so its stored form is never handed
    // out as if it were the plain value.
    if (!plain) return Setting{std::string(key), std::string()};
    setting->setting_value = std::move(*plain);
  }
  return std::move(*setting);
}

std::expected<void, std::string> insert_or_update_setting(sqlite::Connection& connection,
                                                          const Setting& setting) {
  std::string stored = setting.setting_value;
  if (is_credential_key(setting.setting_key)) {
    auto protected_value = platform::protect_if_not_empty(setting.setting_value);
    // Returning before any SQL runs leaves the existing row untouched and keeps the plain
    // credential out of the table.
    if (!protected_value) return std::unexpected(protected_value.error());
    stored = std::move(*protected_value);
  }
  // An existing key makes this insert do nothing, and the update below replaces its value. For a
  // new key the insert already stores the value, and the update writes the same text again.
  if (auto inserted = run_with_key_and_value(
          connection,
          "INSERT INTO settings (setting_key, setting_value) VALUES (@setting_key, "
          "@setting_value) ON CONFLICT(setting_key) DO NOTHING;",
          setting.setting_key, stored);
      !inserted)
    return inserted;
  return run_with_key_and_value(
      connection,
      "UPDATE settings SET setting_value = @setting_value WHERE setting_key = @setting_key;",
      setting.setting_key, stored);
}

std::expected<void, std::string> persist_setting(sqlite::Connection& connection,
                                                 std::string_view key, std::string_view value) {
  auto written =
      insert_or_update_setting(connection, Setting{std::string(key), std::string(value)});
  // The added text names the key but not the value, which may be a credential.
  if (!written)
    return std::unexpected(fmt::format("Failed to persist {}: {}", key, written.error()));
  return {};
}

}  // namespace tabrelle
