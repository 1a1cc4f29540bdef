#pragma once
// Keeps secrets out of error texts and the log. Every secret the application
// stores (API keys, sign-in tokens) is remembered when it is protected or read
// back; `redact_secrets` replaces each remembered value wherever it appears,
// and also the values of members, form fields and headers that carry tokens
// by name (a server may echo a token the application has not stored yet).
#include <string>
#include <string_view>

namespace tabrelle::redaction {

inline constexpr std::string_view kRedacted = "[redacted]";

// Remembers `value` as a secret for the life of the process. Values shorter
// than 8 bytes are not remembered: they would blank ordinary words.
void remember_secret(std::string_view value);

// `text` with every remembered secret (also as a JSON string writes it, with
// any of its characters escaped: "\u002d", "\/") and every token-carrying
// value replaced by "[redacted]": the string values of the JSON members "access_token",
// "refresh_token", "id_token", "api_key" and "authorization", the values of
// form or query fields of those names, and what follows "Bearer ".
std::string redact_secrets(std::string_view text);

#ifdef TABRELLE_TEST_SEAMS
void forget_secrets_for_tests();
#endif

}  // namespace tabrelle::redaction
