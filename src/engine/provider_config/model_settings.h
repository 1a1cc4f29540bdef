#pragma once
// Start-up load of the stored model choices and reasoning effort into the
// provider configuration.
#include "configuration/state.h"

namespace tabrelle::provider_config {

// Reads `model_claude`, `model_openai_codex` (clearing a Codex model the
// ChatGPT subscription no longer accepts) and `openai_codex_reasoning_effort`
// and hands them to the provider configuration. Each read or write takes the
// database lock on its own; a failed read counts as the empty text.
void load_model_settings(AppState& state);

}  // namespace tabrelle::provider_config
