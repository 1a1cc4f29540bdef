#pragma once
// The request of the Codex Responses client: conversion of the Messages-API
// conversation and tools into Responses input items and function tools, the
// body, and the endpoint.
#include <string>
#include <string_view>
#include <vector>

#include "engine/llm_providers/stream_contract.h"

namespace tabrelle::llm {

inline constexpr std::string_view kCodexLogTarget = "tabrelle::engine::llm_providers::openai_codex";

// Responses input items for the conversation, in order.
Json codex_input_items(const std::vector<ChatMessage>& messages);

// {"effort": e, "summary": "auto"} for a stored effort, or null when the
// effort (trimmed, lower-cased) is empty, "default" or "none".
Json codex_reasoning(std::string_view stored_effort);

// The request body (members in ascending key order).
std::string codex_request_body(const std::string& model, const Json& input,
                               const std::string& instructions, const std::string& prompt_cache_key,
                               const Json& reasoning, const Json& tools);

// "wenmoth/0.0.1 (<os>; <cpu>)" for the build target.
std::string codex_user_agent();

// Address of the Codex Responses endpoint.
std::string codex_responses_url();

#ifdef TABRELLE_TEST_SEAMS
// Points the ChatGPT backend at a fake server ("" restores the real address).
void set_chatgpt_base_for_tests(std::string base);
#endif

}  // namespace tabrelle::llm
