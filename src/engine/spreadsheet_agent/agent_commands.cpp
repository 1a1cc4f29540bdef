// The page's three agent commands: start a batch, stop it, answer a tool call.
#include "engine/provider_config/credential_resolution.h"
#include "engine/spreadsheet_agent/agent_event.h"
#include "engine/spreadsheet_agent/agent_run.h"
#include "engine/spreadsheet_agent/registries.h"
#include "engine/spreadsheet_agent/system_prompt.h"
#include "engine/spreadsheet_agent/tool_catalogue.h"
#include "engine/spreadsheet_agent/workbook_context.h"
#include "main/command_bodies.h"
#include "util/log.h"

namespace tabrelle::commands {

// Reads and checks the workbook context and the credential before anything is registered, so a
// failure in either returns its error and leaves no batch behind. The null success means that the
// task was started, not that it finished; progress and failures after that reach the page as agent
// events.
CommandResult spreadsheet_agent_turn(AppHandle& app, const CommandArgs& args) {
  const std::string& tab_id = args.text("tabId");
  const std::string& batch_id = args.text("batchId");
  const std::string& prompt = args.text("prompt");
  std::optional<std::string> prior = args.optional_text("priorBatchesContext");
  log::info(agent::kAgentLogTarget,
            "spreadsheet_agent_turn: tab={} batch={} prompt_len={} prior_ctx_len={}", tab_id,
            batch_id, prompt.size(), prior ? prior->size() : 0);

  auto context = agent::read_workbook_context(args.object("workbookContext"));
  if (!context) return std::unexpected(context.error());

  auto credential = provider_config::resolve_provider_credential(app);
  if (!credential) return std::unexpected(credential.error());
  log::info(agent::kAgentLogTarget, "spreadsheet_agent_turn: provider={}",
            llm::provider_name(credential->provider));

  agent::AgentRun run;
  run.app = &app;
  run.tab_id = tab_id;
  run.batch_id = batch_id;
  run.credential = std::move(credential->credential);
  run.provider = credential->provider;
  // These names seed the loop's record of the sheets, against which structural calls are checked
  // before the page runs them.
  for (const auto& sheet : context->sheets) run.sheet_names.push_back(sheet.name);
  std::string user_text = agent::build_turn_user_text(prompt, *context, prior);
  run.messages.push_back(
      {"user", Json::array({Json{{"text", std::move(user_text)}, {"type", "text"}}})});
  run.tools = agent::tool_definitions();
  run.system_prompt = agent::system_prompt_for(run.provider == llm::LlmProvider::Codex
                                                   ? agent::PromptProvider::Codex
                                                   : agent::PromptProvider::Claude);
  // Registered before the task starts, so a stop arriving right after this command returns already
  // finds the flag. The task removes the entry when it ends.
  run.cancel = agent::register_batch(batch_id);
  agent::start_agent_task(std::move(run));
  return ok_null();
}

// Sets the batch's flag and returns without waiting for the loop to notice it. An unknown or
// finished batch id changes nothing and still succeeds.
CommandResult spreadsheet_agent_stop(AppHandle&, const CommandArgs& args) {
  const std::string& batch_id = args.text("batchId");
  log::info(agent::kAgentLogTarget, "spreadsheet_agent_stop: batch={}", batch_id);
  agent::request_batch_stop(batch_id);
  return ok_null();
}

// Hands the page's answer to the loop waiting on this tool call id. An answer with no waiting slot
// is dropped, and the page still gets success.
CommandResult spreadsheet_tool_result(AppHandle&, const CommandArgs& args) {
  agent::deliver_tool_result(args.text("toolUseId"), args.text("content"));
  return ok_null();
}

}  // namespace tabrelle::commands
