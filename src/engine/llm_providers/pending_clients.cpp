// Placeholders until the streaming clients and the credential step land.
#include "engine/provider_config/credential_resolution.h"

namespace tabrelle::provider_config {

std::expected<llm::ProviderCredential, std::string> resolve_provider_credential(AppHandle&) {
  return std::unexpected("resolve_provider_credential is not available yet in this build");
}

}  // namespace tabrelle::provider_config
