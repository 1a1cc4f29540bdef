#pragma once
// A short generated title for a chat session: one small, non-streaming
// Messages-API request with a fixed model, its answer cleaned into at most 60
// characters (plus an ellipsis when it was longer).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "configuration/app_handle.h"
#include "util/json.h"

namespace tabrelle::workbook {

// The instruction, the trimmed prompt and, when one was given, the trimmed
// justification under "What was built:".
std::string session_title_request_text(std::string_view prompt,
                                       const std::optional<std::string>& justification);

// Removes quotation marks, apostrophes, full stops, colons and grave accents
// from both ends; the removal at an end stops at the first other character.
std::string_view trim_title_punctuation(std::string_view text);

// The concatenated `text` of the answer's text blocks, in order.
std::string collect_answer_text(const Json& answer);

// The cleaned title, or "title generation returned empty".
std::expected<std::string, std::string> clean_session_title(std::string_view answer_text);

std::expected<std::string, std::string> generate_session_title(
    AppHandle& app, std::string_view prompt, const std::optional<std::string>& justification);

}  // namespace tabrelle::workbook
