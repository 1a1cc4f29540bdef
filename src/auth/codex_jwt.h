#pragma once
// Reads the ChatGPT account id out of an access token's claims. The token is
// only read, never verified (no signature, header or time checks).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tabrelle::auth {

// Name of the payload member under which the vendor keeps its account claims.
inline constexpr std::string_view kAuthClaimNamespace = "https://api.openai.com/auth";

// The non-empty `chatgpt_account_id` claim of a JWT, or nothing.
std::optional<std::string> account_id_from_jwt(std::string_view token);

// The same reading with an error text for each way it can fail.
std::expected<std::string, std::string> account_id_from_access_token(std::string_view token);

}  // namespace tabrelle::auth
