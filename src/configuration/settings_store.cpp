/*
 * Offers the settings functions to code that holds an AppState, running them on the connection
 * that with_connection supplies. Helpers for one setting go through read_setting and
 * write_setting, while the Codex functions handle their four keys inside a single with_connection
 * call. Protection of credentials happens below this layer, in get_setting and
 * insert_or_update_setting, so values pass through here in plain form.
 */
#include "configuration/settings_store.h"

#include <fmt/format.h>

namespace tabrelle {

Setting read_setting(AppState& state, std::string_view key) {
  return state.with_connection(
      [&](sqlite::Connection& connection) { return get_setting(connection, key); });
}

std::expected<void, std::string> write_setting(AppState& state, std::string_view key,
                                               std::string_view value) {
  return state.with_connection([&](sqlite::Connection& connection) {
    return insert_or_update_setting(connection, Setting{std::string(key), std::string(value)});
  });
}

Setting read_api_choice(AppState& state) {
  return read_setting(state, "api_choice");
}

Setting read_api_key(AppState& state) {
  return read_setting(state, "api_key_claude");
}

Setting read_subscription_token(AppState& state) {
  return read_setting(state, "api_key_claude_oauth");
}

std::string read_user_id(AppState& state) {
  return read_setting(state, "user_id").setting_value;
}

std::expected<void, std::string> write_user_id(AppState& state, std::string_view user_id) {
  return write_setting(state, "user_id", user_id);
}

// Stores empty text instead of deleting the row; read_user_id gives the same result for both.
std::expected<void, std::string> clear_user_id(AppState& state) {
  return write_setting(state, "user_id", "");
}

std::expected<void, std::string> save_codex_tokens(AppState& state, const CodexTokenSet& tokens) {
  return state.with_connection(
      [&](sqlite::Connection& connection) -> std::expected<void, std::string> {
        // Needs a named string that outlives the loop, because the array below holds only views of
        // its text.
        const std::string expires = fmt::format("{}", tokens.expires_ms);
        const std::pair<std::string_view, std::string_view> values[] = {
            {kCodexAccessKey, tokens.access},
            {kCodexRefreshKey, tokens.refresh},
            {kCodexExpiresKey, expires},
            {kCodexAccountKey, tokens.account_id},
        };
        // Stops at the first key that cannot be written, and the error returned names that key.
        for (const auto& [key, value] : values)
          if (auto saved = persist_setting(connection, key, value); !saved) return saved;
        return {};
      });
}

// Reports no errors: a missing row or a failed read leaves its field empty, so callers have to
// check the fields. The expiry is handed over as the decimal text that was saved, not as a number.
StoredCodexTokens read_codex_tokens(AppState& state) {
  return state.with_connection([&](sqlite::Connection& connection) {
    StoredCodexTokens stored;
    stored.access = get_setting(connection, kCodexAccessKey).setting_value;
    stored.refresh = get_setting(connection, kCodexRefreshKey).setting_value;
    stored.expires_ms = get_setting(connection, kCodexExpiresKey).setting_value;
    stored.account_id = get_setting(connection, kCodexAccountKey).setting_value;
    return stored;
  });
}

std::expected<void, std::string> clear_codex_tokens(AppState& state) {
  return state.with_connection(
      [&](sqlite::Connection& connection) -> std::expected<void, std::string> {
        // Overwrites the same four keys that save_codex_tokens writes, after which
        // read_codex_tokens gives four empty fields.
        for (auto key : {kCodexAccessKey, kCodexRefreshKey, kCodexExpiresKey, kCodexAccountKey})
          if (auto cleared = persist_setting(connection, key, ""); !cleared) return cleared;
        return {};
      });
}

}  // namespace tabrelle
