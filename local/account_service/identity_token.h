#pragma once
// Reads an ID token of the local identity emulator. The emulator does not
// sign its tokens, so only what the token says about itself can be checked:
// who issued it, for which project, until when, and for which user.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tabrelle::local_account {

struct IdentityClaims {
  std::string user_id;
  std::string email;  // empty when the identity has none
  bool email_verified = false;
};

// The claims of `token` when its issuer is the project's token service, its
// audience is `project_id`, it has not expired at `now_seconds` (Unix time)
// and it names a user; otherwise a reason fit for the answer's "error".
std::expected<IdentityClaims, std::string> read_identity_token(std::string_view token,
                                                               std::string_view project_id,
                                                               std::int64_t now_seconds);

}  // namespace tabrelle::local_account
