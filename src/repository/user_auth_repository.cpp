/*
 * Stores a user's account row in SQLite and hands it back with the token in plain. Saving first
 * tries an UPDATE by user id and turns to an INSERT when that changed no row; an updated row is
 * then read back, while an inserted one is assembled from the arguments. The token passes through
 * the platform's protection on its way into the table and is unprotected on the way out. Errors
 * from SQLite or the protection step end the call and are returned as text.
 */
#include "repository/user_auth_repository.h"

#include <chrono>

#include "platform/data_protection.h"
#include "repository/rfc3339_time.h"
#include "util/log.h"

namespace tabrelle {
namespace {

constexpr std::string_view kLogTarget = "tabrelle::repository::user_auth_repository";

// Steps the query once, so one row is read even if several match. Having no row is an error here,
// because the caller has just updated it.
std::expected<UserAuth, std::string> read_back(sqlite::Connection& connection,
                                               std::string_view user_id) {
  auto select = sqlite::Statement::prepare(
      connection,
      "SELECT id, user_id, email, auth_token, token_expires_at, created_at, updated_at FROM "
      "user_auth WHERE user_id = ?1");
  if (!select) return std::unexpected(select.error());
  if (auto bound = select->bind_text(1, user_id); !bound) return std::unexpected(bound.error());
  auto row = select->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(std::string("Query returned no rows"));

  UserAuth auth;
  auto id = select->int64(0);
  if (!id) return std::unexpected(id.error());
  auth.id = *id;
  // Email is the one column read as optional, so it is handled apart from the text loop below.
  auto email = select->optional_text(2);
  if (!email) return std::unexpected(email.error());
  auth.email = std::move(*email);
  // Entry i here belongs to entry i of `columns`, so both lists must change together. For example,
  // i = 1 puts column 3 of the SELECT into auth_token. Column numbers start at 0 and follow the
  // order in the SELECT.
  std::string* texts[] = {&auth.user_id, &auth.auth_token, &auth.token_expires_at, &auth.created_at,
                          &auth.updated_at};
  const int columns[] = {1, 3, 4, 5, 6};
  for (int i = 0; i < 5; ++i) {
    auto value = select->text(columns[i]);
    if (!value) return std::unexpected(value.error());
    *texts[i] = std::move(*value);
  }
  // The loop has filled auth_token with the stored form, so this must come after it.
  auto plain = platform::unprotect_if_marked(auth.auth_token);
  if (!plain) return std::unexpected(plain.error());
  auth.auth_token = std::move(*plain);
  return auth;
}

}  // namespace

std::expected<UserAuth, std::string> save_user_auth(sqlite::Connection& connection,
                                                    std::string_view user_id,
                                                    std::string_view email,
                                                    std::string_view auth_token,
                                                    std::string_view token_expires_at) {
  // Taken once, so that a new row gets the same created_at and updated_at.
  const std::string now = rfc3339_utc(std::chrono::system_clock::now());
  // Done before either statement is prepared, so a failure to protect the token leaves the table
  // untouched.
  auto stored_token = platform::protect_if_not_empty(auth_token);
  if (!stored_token) return std::unexpected(stored_token.error());

  auto update = sqlite::Statement::prepare(
      connection,
      "UPDATE user_auth SET auth_token = ?1, token_expires_at = ?2, email = ?3, updated_at = ?4 "
      "WHERE user_id = ?5");
  if (!update) return std::unexpected(update.error());
  // The order must match ?1 to ?5 in the SQL; user_id comes last because it sits in the WHERE
  // clause. The views point into stored_token and now, which outlive both statements' runs.
  const std::string_view update_values[] = {*stored_token, token_expires_at, email, now, user_id};
  for (int i = 0; i < 5; ++i)
    if (auto bound = update->bind_text(i + 1, update_values[i]); !bound)
      return std::unexpected(bound.error());
  if (auto ran = update->run(); !ran) return std::unexpected(ran.error());
  // A changed row means the user already had one. Its id and created_at are not known here, so the
  // row is read from the table.
  if (connection.changes() > 0) return read_back(connection, user_id);

  auto insert = sqlite::Statement::prepare(
      connection,
      "INSERT INTO user_auth (user_id, email, auth_token, token_expires_at, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert) return std::unexpected(insert.error());
  const std::string_view insert_values[] = {user_id,          email, *stored_token,
                                            token_expires_at, now,   now};
  for (int i = 0; i < 6; ++i)
    if (auto bound = insert->bind_text(i + 1, insert_values[i]); !bound)
      return std::unexpected(bound.error());
  if (auto ran = insert->run(); !ran) return std::unexpected(ran.error());
  // The fields follow the declaration order of UserAuth. The token comes from the argument rather
  // than from stored_token, because callers get it in plain.
  return UserAuth{connection.last_insert_rowid(),
                  std::string(user_id),
                  std::string(email),
                  std::string(auth_token),
                  std::string(token_expires_at),
                  now,
                  now};
}

std::expected<void, std::string> delete_user_auth(sqlite::Connection& connection,
                                                  std::string_view user_id) {
  auto statement =
      sqlite::Statement::prepare(connection, "DELETE FROM user_auth WHERE user_id = ?1");
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_text(1, user_id); !bound) return bound;
  if (auto ran = statement->run(); !ran) return ran;
  // Also reached when no row matched, since the number of deleted rows is not looked at.
  log::info(kLogTarget, "Cleared auth for user: {}", user_id);
  return {};
}

}  // namespace tabrelle
