#pragma once
// Picks the provider and credential for an agent turn or a session title from
// the settings: the explicit choice in `api_choice`, or else the first
// configured credential (ChatGPT sign-in, Claude subscription token, API key).
#include <expected>
#include <string>

#include "configuration/app_handle.h"
#include "engine/llm_providers/stream_contract.h"

namespace tabrelle::provider_config {

// May refresh a ChatGPT access token over the network (blocking). The error
// text tells the user what to configure.
std::expected<llm::ProviderCredential, std::string> resolve_provider_credential(AppHandle& app);

}  // namespace tabrelle::provider_config
