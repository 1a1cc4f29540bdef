/*
 * Runs one streamed turn against the ChatGPT Codex endpoint. The public function registers the
 * credential for redaction and hands over to stream_responses, which takes the account id from the
 * token, builds the JSON body, posts it and feeds the body chunks to a CodexStreamParser until the
 * body ends, reading fails or the parser reports a failure. Events reach the caller through the
 * callback while the call is still running, whereas a failure comes back as text in the result,
 * after redaction.
 */
#include "engine/llm_providers/openai_codex_client.h"

#include <fmt/format.h>

#include "auth/codex_jwt.h"
#include "engine/llm_providers/codex_stream_parser.h"
#include "engine/llm_providers/openai_codex_request.h"
#include "engine/provider_config/provider_config.h"
#include "util/http_client.h"
#include "util/http_client_text.h"
#include "util/log.h"
#include "util/secret_redaction.h"

namespace tabrelle::llm {

namespace {

StreamResult stream_responses(const StreamCallback& on_event,
                              const std::vector<ChatMessage>& messages,
                              const std::vector<Json>& tools, const std::string& credential,
                              const std::string& system_prompt, const std::string& prompt_cache_key,
                              const CancelCheck& cancelled) {
  // The account id travels in a header of its own, so a token that yields none ends the call here,
  // before any request is built.
  auto account_id = auth::account_id_from_access_token(credential);
  if (!account_id) return std::unexpected(account_id.error());

  const std::string model = provider_config::model_for_provider("openai-codex");
  Json codex_tools = Json::array();
  for (const Json& tool : tools) codex_tools.push_back(codex_tool_from_definition(tool));
  const Json input = codex_input_items(messages);
  const Json reasoning = codex_reasoning(provider_config::reasoning_effort());
  const std::string body =
      codex_request_body(model, input, system_prompt, prompt_cache_key, reasoning, codex_tools);
  log::info(kCodexLogTarget, "Codex stream request: model={} tools={} input_items={}", model,
            codex_tools.size(), input.size());

  // The cancel check goes to the client, and the read loop below does not ask it again. A
  // cancellation therefore arrives like other transport errors, as the error text of a client
  // call.
  auto client = http::HttpClient::create({.connect_timeout = std::chrono::seconds(30),
                                          .read_timeout = std::chrono::seconds(180),
                                          .cancelled = cancelled});
  if (!client)
    return std::unexpected(fmt::format("Failed to build HTTP client: {}", client.error()));

  http::HttpRequest request{"POST",
                            codex_responses_url(),
                            {{"Authorization", "Bearer " + credential},
                             {"chatgpt-account-id", *account_id},
                             {"originator", "wenmoth"},
                             {"User-Agent", codex_user_agent()},
                             {"Accept", "text/event-stream"},
                             {"Content-Type", "application/json"},
                             {"OpenAI-Beta", "responses=experimental"}},
                            body};
  // An error here means that no response arrived at all. HTTP error statuses count as responses
  // and are handled further down.
  auto response = client->send(request);
  if (!response)
    return std::unexpected(
        unreachable_service_text("Failed to send request to OpenAI Codex", response.error()));

  const std::string status = response->status_line();
  log::info(kCodexLogTarget, "Codex stream HTTP {}", status);
  // An error answer is read whole as text instead of going to the parser. If that read fails too,
  // the text stays empty and the status alone is reported.
  if (!response->is_success()) {
    auto raw = response->read_all();
    const std::string text = raw ? http::decode_utf8_lossy(*raw) : std::string();
    log::error(kCodexLogTarget, "OpenAI Codex stream error: HTTP {} body={}", status, text);
    const int code = response->status();
    // These two statuses get their own text because signing in again is the remedy. A 429, for
    // example, takes the general form "OpenAI Codex error 429: " followed by the body.
    if (code == 401 || code == 403)
      return std::unexpected(fmt::format(
          "ChatGPT subscription auth failed ({}). Sign in again from Settings. Body: {}", code,
          text));
    return std::unexpected(fmt::format("OpenAI Codex error {}: {}", code, text));
  }

  CodexStreamParser parser(on_event);
  // A chunk has two layers: the outer one tells whether reading failed, the inner one whether the
  // body has ended. They must be tested in this order, since the inner value exists only when the
  // outer one succeeded. Both endings go through the parser because it knows whether the answer
  // had already completed.
  for (;;) {
    auto chunk = response->next_chunk();
    if (!chunk) return parser.reader_failed(chunk.error());
    if (!*chunk) return parser.finish();
    if (auto handled = parser.feed(**chunk); !handled) return handled;
  }
}

}  // namespace

StreamResult stream_codex_responses(const StreamCallback& on_event,
                                    const std::vector<ChatMessage>& messages,
                                    const std::vector<Json>& tools, const std::string& credential,
                                    const std::string& system_prompt,
                                    const std::string& prompt_cache_key, std::uint64_t,
                                    const CancelCheck& cancelled) {
  // Registration has to come before the request, so that the credential is known to the redaction
  // by the time an error text can quote it.
  redaction::remember_secret(credential);
  auto result = stream_responses(on_event, messages, tools, credential, system_prompt,
                                 prompt_cache_key, cancelled);
  // An error answer may echo the access token.
  if (!result) return std::unexpected(redaction::redact_secrets(result.error()));
  return result;
}

}  // namespace tabrelle::llm
