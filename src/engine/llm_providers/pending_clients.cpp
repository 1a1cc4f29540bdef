// Placeholders until the streaming clients and the credential step land.
#include "engine/llm_providers/claude_client.h"
#include "engine/llm_providers/openai_codex_client.h"
#include "engine/provider_config/credential_resolution.h"

namespace tabrelle::llm {

StreamResult stream_claude_messages(const StreamCallback&, const std::vector<ChatMessage>&,
                                    const std::vector<Json>&, const std::string&,
                                    const std::string&, std::uint64_t) {
  return std::unexpected("stream_claude_messages is not available yet in this build");
}

StreamResult stream_codex_responses(const StreamCallback&, const std::vector<ChatMessage>&,
                                    const std::vector<Json>&, const std::string&,
                                    const std::string&, const std::string&, std::uint64_t) {
  return std::unexpected("stream_codex_responses is not available yet in this build");
}

Json codex_tool_from_definition(const Json&) {
  return Json();
}

}  // namespace tabrelle::llm

namespace tabrelle::provider_config {

std::expected<llm::ProviderCredential, std::string> resolve_provider_credential(AppHandle&) {
  return std::unexpected("resolve_provider_credential is not available yet in this build");
}

}  // namespace tabrelle::provider_config
