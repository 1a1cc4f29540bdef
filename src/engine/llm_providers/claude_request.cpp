#include "engine/llm_providers/claude_request.h"

#include "engine/provider_config/provider_config.h"
#include "util/http_client_service_base.h"
#include "util/log.h"
#include "util/secret_redaction.h"

namespace tabrelle::llm {

namespace {

http::ServiceBase& claude_api_base() {
  static http::ServiceBase base("https://api.anthropic.com");
  return base;
}

OrderedJson messages_json(const std::vector<ChatMessage>& messages) {
  OrderedJson list = OrderedJson::array();
  for (const ChatMessage& m : messages) list.push_back(to_ordered_json(m));
  return list;
}

OrderedJson system_json(const std::vector<SystemBlock>& blocks) {
  OrderedJson list = OrderedJson::array();
  for (const SystemBlock& b : blocks) list.push_back(to_ordered_json(b));
  return list;
}

}  // namespace

Json claude_web_search_tool() {
  return Json{{"max_uses", 5}, {"name", "web_search"}, {"type", "web_search_20250305"}};
}

OrderedJson to_ordered_json(const SystemBlock& block) {
  OrderedJson out = OrderedJson::object();
  out["type"] = "text";
  out["text"] = block.text;
  if (block.cache_control) {
    OrderedJson cache = OrderedJson::object();
    cache["type"] = "ephemeral";
    out["cache_control"] = cache;
  }
  return out;
}

bool is_subscription_token(std::string_view credential) {
  return provider_config::remove_whitespace(credential).starts_with(kClaudeSubscriptionPrefix);
}

std::optional<std::vector<SystemBlock>> claude_system_blocks(std::string_view system_text,
                                                             bool subscription) {
  std::vector<SystemBlock> blocks;
  if (subscription) blocks.push_back({std::string(kClaudeIdentitySentence), false});
  if (!system_text.empty()) blocks.push_back({std::string(system_text), true});
  if (blocks.empty()) return std::nullopt;
  return blocks;
}

void apply_claude_auth(http::HttpRequest& request, std::string_view credential) {
  const std::string cleaned = provider_config::remove_whitespace(credential);
  redaction::remember_secret(cleaned);  // the key as sent, should an answer echo it
  if (cleaned.starts_with(kClaudeSubscriptionPrefix)) {
    log::info(kClaudeLogTarget, "Claude auth: Bearer (subscription OAuth), credential length={}",
              cleaned.size());
    request.headers.push_back({"Authorization", "Bearer " + cleaned});
    request.headers.push_back({"anthropic-beta", "oauth-2025-04-20"});
  } else {
    log::info(kClaudeLogTarget, "Claude auth: x-api-key (API credits), credential length={}",
              cleaned.size());
    request.headers.push_back({"x-api-key", cleaned});
  }
}

std::string claude_request_body(const std::string& model, std::uint64_t max_tokens,
                                const std::vector<ChatMessage>& messages,
                                const std::optional<std::vector<SystemBlock>>& system,
                                const std::vector<Json>& tools) {
  OrderedJson body = OrderedJson::object();
  body["model"] = model;
  body["max_tokens"] = max_tokens;
  body["messages"] = messages_json(messages);
  if (system) body["system"] = system_json(*system);
  OrderedJson tool_list = OrderedJson::array();
  for (const Json& tool : tools) tool_list.push_back(OrderedJson(tool));
  body["tools"] = tool_list;
  body["stream"] = true;
  return dump_compact(body);
}

std::string claude_brief_request_body(const std::string& model, std::uint64_t max_tokens,
                                      const std::vector<ChatMessage>& messages,
                                      const std::optional<std::vector<SystemBlock>>& system) {
  OrderedJson body = OrderedJson::object();
  body["model"] = model;
  body["max_tokens"] = max_tokens;
  body["messages"] = messages_json(messages);
  if (system) body["system"] = system_json(*system);
  body["stream"] = false;
  return dump_compact(body);
}

std::string claude_messages_url() {
  return claude_api_base().get() + "/v1/messages";
}

#ifdef TABRELLE_TEST_SEAMS
void set_claude_api_base_for_tests(std::string base) {
  claude_api_base().set_for_tests(std::move(base));
}
#endif

}  // namespace tabrelle::llm
