#pragma once
// Pieces of a Messages-API request shared by the streaming client and the
// one-shot session-title request: system blocks, credential headers and the
// request bodies.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/llm_providers/stream_contract.h"
#include "util/http_client.h"

namespace tabrelle::llm {

inline constexpr std::string_view kClaudeLogTarget = "tabrelle::engine::llm_providers::claude";

// The first system block the vendor requires of every request made with a
// subscription token.
inline constexpr std::string_view kClaudeIdentitySentence =
    "You are Claude Code, Anthropic's official CLI for Claude.";
// Prefix of Claude subscription (OAuth) access tokens.
inline constexpr std::string_view kClaudeSubscriptionPrefix = "sk-ant-oat01-";

// The provider-hosted web search tool appended to every streaming request.
Json claude_web_search_tool();

struct SystemBlock {
  std::string text;
  bool cache_control = false;  // {"type": "ephemeral"} when set
};

OrderedJson to_ordered_json(const SystemBlock& block);

// True when the credential without white space starts with the subscription prefix.
bool is_subscription_token(std::string_view credential);

// The `system` blocks for a request; none when the text is empty and the
// credential is an API key.
std::optional<std::vector<SystemBlock>> claude_system_blocks(std::string_view system_text,
                                                             bool subscription);

// Adds the credential headers (Bearer + beta header for a subscription token,
// x-api-key otherwise), with all white space removed from the credential. Logs
// the credential's length only.
void apply_claude_auth(http::HttpRequest& request, std::string_view credential);

// Body of the streaming request: model, max_tokens, messages, system (when
// there are blocks), tools, stream, in that order.
std::string claude_request_body(const std::string& model, std::uint64_t max_tokens,
                                const std::vector<ChatMessage>& messages,
                                const std::optional<std::vector<SystemBlock>>& system,
                                const std::vector<Json>& tools);

// Body of the one-shot request: model, max_tokens, messages, system (when
// there are blocks), stream false.
std::string claude_brief_request_body(const std::string& model, std::uint64_t max_tokens,
                                      const std::vector<ChatMessage>& messages,
                                      const std::optional<std::vector<SystemBlock>>& system);

// Address of the Messages endpoint.
std::string claude_messages_url();

#ifdef TABRELLE_TEST_SEAMS
// Points the Messages endpoint at a fake server ("" restores the real address).
void set_claude_api_base_for_tests(std::string base);
#endif

}  // namespace tabrelle::llm
