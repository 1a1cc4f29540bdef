/*
 * Copies the stored model names and reasoning effort into the in-memory provider configuration,
 * replacing two Codex model names with the default on the way.
 */
#include "engine/provider_config/model_settings.h"

#include "configuration/settings_store.h"
#include "engine/provider_config/provider_config.h"
#include "util/log.h"

namespace tabrelle::provider_config {

void load_model_settings(AppState& state) {
  const std::string claude_model = read_setting(state, "model_claude").setting_value;
  std::string codex_model = read_setting(state, "model_openai_codex").setting_value;
  if (codex_model == "gpt-5" || codex_model == "gpt-5-codex") {
    log::info("tabrelle", "Migrating invalid ChatGPT subscription model '{}' -> default '{}'",
              codex_model, "gpt-5.5");
    // A failed write is tried again at the next start; this run uses the default anyway.
    (void)write_setting(state, "model_openai_codex", "");
    // An empty name makes set_model_for_provider remove its entry, after which model_for_provider
    // answers with the default "gpt-5.5".
    codex_model.clear();
  }
  set_model_for_provider("claude", claude_model);
  set_model_for_provider("openai-codex", codex_model);
  set_reasoning_effort(read_setting(state, "openai_codex_reasoning_effort").setting_value);
}

}  // namespace tabrelle::provider_config
