#include "engine/llm_providers/claude_client.h"

#include <fmt/format.h>

#include "engine/llm_providers/claude_request.h"
#include "engine/llm_providers/claude_stream_parser.h"
#include "engine/provider_config/provider_config.h"
#include "util/http_client.h"
#include "util/http_client_text.h"
#include "util/log.h"
#include "util/secret_redaction.h"

namespace tabrelle::llm {

namespace {

StreamResult stream_messages(const StreamCallback& on_event,
                             const std::vector<ChatMessage>& messages,
                             const std::vector<Json>& tools, const std::string& credential,
                             const std::string& system_prompt, std::uint64_t max_tokens,
                             const CancelCheck& cancelled) {
  std::vector<Json> all_tools = tools;
  all_tools.push_back(claude_web_search_tool());
  const std::string model = provider_config::model_for_provider("claude");
  const bool subscription = is_subscription_token(credential);
  const auto system = claude_system_blocks(system_prompt, subscription);
  const std::string body = claude_request_body(model, max_tokens, messages, system, all_tools);

  auto client = http::HttpClient::create(
      {.total_timeout = std::chrono::seconds(120), .cancelled = cancelled});
  if (!client)
    return std::unexpected(fmt::format("Failed to create HTTP client: {}", client.error()));

  http::HttpRequest request{"POST",
                            claude_messages_url(),
                            {{"Content-Type", "application/json"},
                             {"Accept", "text/event-stream"},
                             {"anthropic-version", "2023-06-01"}},
                            body};
  apply_claude_auth(request, credential);

  auto response = client->send(request);
  if (!response)
    return std::unexpected(unreachable_service_text(
        "Failed to send streaming request to Claude API", response.error()));

  const std::string status = response->status_line();
  log::info(kClaudeLogTarget, "Claude stream: HTTP {} (tools={}, model={})", status,
            all_tools.size(), model);
  if (!response->is_success()) {
    auto raw = response->read_all();
    const std::string text = raw ? http::decode_utf8_lossy(*raw) : std::string();
    log::error(kClaudeLogTarget, "Claude stream error: HTTP {} body={}", status, text);
    return std::unexpected(fmt::format("Claude API error {}: {}", status, text));
  }

  ClaudeStreamParser parser(on_event);
  for (;;) {
    auto chunk = response->next_chunk();
    if (!chunk) return std::unexpected(fmt::format("stream read failed: {}", chunk.error()));
    if (!*chunk) return parser.finish();
    if (auto handled = parser.feed(**chunk); !handled) return handled;
  }
}

}  // namespace

StreamResult stream_claude_messages(const StreamCallback& on_event,
                                    const std::vector<ChatMessage>& messages,
                                    const std::vector<Json>& tools, const std::string& credential,
                                    const std::string& system_prompt, std::uint64_t max_tokens,
                                    const CancelCheck& cancelled) {
  auto result =
      stream_messages(on_event, messages, tools, credential, system_prompt, max_tokens, cancelled);
  // An error answer may echo the request's key.
  if (!result) return std::unexpected(redaction::redact_secrets(result.error()));
  return result;
}

}  // namespace tabrelle::llm
