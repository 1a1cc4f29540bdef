#pragma once
// The product account row (`user_auth`). The auth token is a credential: a
// non-empty token is stored protected at rest and read back in plain.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "configuration/sqlite.h"

namespace tabrelle {

struct UserAuth {
  std::int64_t id = 0;
  std::string user_id;
  std::optional<std::string> email;
  std::string auth_token;
  std::string token_expires_at;
  std::string created_at;
  std::string updated_at;
};

// Updates the user's row (keeping its id and created_at) or inserts a new one;
// returns the row as stored, with the token in plain.
std::expected<UserAuth, std::string> save_user_auth(sqlite::Connection& connection,
                                                    std::string_view user_id,
                                                    std::string_view email,
                                                    std::string_view auth_token,
                                                    std::string_view token_expires_at);

// Deletes the user's row; succeeds when there is none.
std::expected<void, std::string> delete_user_auth(sqlite::Connection& connection,
                                                  std::string_view user_id);

}  // namespace tabrelle
