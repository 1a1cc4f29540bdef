#pragma once
// The settings store: text keys and text values in the `settings` table. A
// missing key reads as the empty text. Credential values are kept protected at
// rest and handed back in plain.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "configuration/sqlite.h"

namespace tabrelle {

struct Setting {
  std::string setting_key;
  std::string setting_value;
};

// `api_key_claude_oauth`, `openai_codex_access`, `openai_codex_refresh` and
// every key that begins with "api_key_".
bool is_credential_key(std::string_view key);

// Maps one row of `settings` (columns read by name, both text).
sqlite::Result<Setting> setting_from_row(const sqlite::Statement& row);

// Never fails: a missing row, a failed statement or a value that cannot be
// unprotected all give the key with the empty value.
Setting get_setting(sqlite::Connection& connection, std::string_view key);

// Inserts the key when missing, then sets its value. The error is SQLite's
// text, or the text of a failure to protect a credential.
std::expected<void, std::string> insert_or_update_setting(sqlite::Connection& connection,
                                                          const Setting& setting);

// insert_or_update_setting, failing with "Failed to persist {key}: {error}".
std::expected<void, std::string> persist_setting(sqlite::Connection& connection,
                                                 std::string_view key, std::string_view value);

}  // namespace tabrelle
