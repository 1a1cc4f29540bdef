#pragma once
// Streaming client for Anthropic's Messages API. Works with an API key and with
// a Claude subscription token (told apart by the token's prefix); always offers
// the provider-hosted web search tool besides the caller's tools.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/llm_providers/stream_contract.h"

namespace tabrelle::llm {

// Sends one turn and reports the streamed answer through `on_event`. The model
// is read from the provider configuration when the call starts. The whole
// request, streamed answer included, is limited to 120 s.
StreamResult stream_claude_messages(const StreamCallback& on_event,
                                    const std::vector<ChatMessage>& messages,
                                    const std::vector<Json>& tools, const std::string& credential,
                                    const std::string& system_prompt, std::uint64_t max_tokens,
                                    const CancelCheck& cancelled = {});

}  // namespace tabrelle::llm
