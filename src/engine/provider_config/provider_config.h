#pragma once
// Process-wide provider configuration: the model chosen per provider (with
// built-in defaults) and the Codex reasoning effort. Filled at start-up from the
// settings and changed by the model command; read by the model clients when a
// call starts. Each value has its own mutex, held for one lookup or update.
#include <string>
#include <string_view>
#include <vector>

namespace tabrelle::provider_config {

// The chosen model for `provider` when one is set and not empty, else the
// built-in default for that exact (case-sensitive) name. Never empty.
std::string model_for_provider(std::string_view provider);

// A non-empty model becomes the provider's choice; an empty one removes it.
void set_model_for_provider(std::string_view provider, std::string_view model);

// The stored effort as stored, or "medium" when none is stored.
std::string reasoning_effort();

// Stores `effort` as given; the empty text restores the default.
void set_reasoning_effort(std::string_view effort);

// `text` without any character of the Unicode White_Space property.
std::string remove_whitespace(std::string_view text);

// `text` without Unicode White_Space characters at either end.
std::string_view trim_whitespace(std::string_view text);

// The pieces of `text` between runs of Unicode White_Space, none of them empty.
std::vector<std::string_view> split_whitespace(std::string_view text);

// True for a character of the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

}  // namespace tabrelle::provider_config
