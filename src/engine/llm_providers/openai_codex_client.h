#pragma once
// Streaming client for OpenAI's Codex Responses API, reached with the access
// token of a ChatGPT sign-in. Converts the Messages-API conversation and tool
// definitions into the Responses form.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/llm_providers/stream_contract.h"

namespace tabrelle::llm {

// Sends one turn and reports the streamed answer through `on_event`. The model
// and reasoning effort are read from the provider configuration when the call
// starts; `max_tokens` is accepted and not used (the API takes no output
// limit). Connect time-out 30 s, read time-out 180 s, no whole-request limit.
StreamResult stream_codex_responses(const StreamCallback& on_event,
                                    const std::vector<ChatMessage>& messages,
                                    const std::vector<Json>& tools, const std::string& credential,
                                    const std::string& system_prompt,
                                    const std::string& prompt_cache_key, std::uint64_t max_tokens,
                                    const CancelCheck& cancelled = {});

// The Responses-API function tool for one Messages-API tool definition.
Json codex_tool_from_definition(const Json& definition);

}  // namespace tabrelle::llm
