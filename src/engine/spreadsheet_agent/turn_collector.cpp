#include "engine/spreadsheet_agent/turn_collector.h"

#include <algorithm>
#include <optional>

#include "engine/spreadsheet_agent/agent_event.h"
#include "engine/spreadsheet_agent/registries.h"
#include "engine/spreadsheet_agent/tool_input_limits.h"

namespace tabrelle::agent {
namespace {

Json tool_use_block(const ToolCall& call) {
  return {{"id", call.id}, {"input", call.input}, {"name", call.name}, {"type", "tool_use"}};
}

}  // namespace

bool is_awaited_tool(const std::string& name) {
  return name != "fetch_web" && name != "done" && !is_unawaited_tool(name);
}

void StreamEventHandler::operator()(llm::StreamEvent event) {
  if (cancel_ && cancel_->load()) return;
  if (auto* delta = std::get_if<llm::TextDelta>(&event)) {
    on_text(*delta);
  } else if (auto* use = std::get_if<llm::ToolUse>(&event)) {
    on_tool_use(*use);
  } else if (auto* done = std::get_if<llm::Completed>(&event)) {
    on_completed(*done);
  }
  // Started and ToolUseStarted carry nothing the turn needs.
}

void StreamEventHandler::on_text(llm::TextDelta& delta) {
  collector_->text_by_index.update([&](auto& map) { map[delta.index] += delta.text; });
  emit_agent_event(*app_, {tab_id_, batch_id_, TextDeltaEvent{std::move(delta.text)}});
}

void StreamEventHandler::on_tool_use(llm::ToolUse& use) {
  std::optional<std::string> refused = use.input_error.empty()
                                           ? tool_input_problem(use.name, use.input)
                                           : unreadable_tool_input(use.name, use.input_error);
  if (refused) {
    // The page never sees the call, and the conversation keeps an empty input
    // in place of what could not be read or would be too large to send again.
    // The model gets the reason as the call's answer; the person sees it too.
    ToolCall call{use.id, use.name, Json::object(), *refused};
    collector_->tool_calls.update([&](auto& calls) { calls.push_back(call); });
    collector_->content_blocks.update(
        [&](auto& blocks) { blocks.emplace_back(use.index, tool_use_block(call)); });
    const Json answer = Json::parse(*refused, nullptr, false);
    std::string reason =
        answer.is_object() && answer.contains("error") && answer["error"].is_string()
            ? answer["error"].get<std::string>()
            : *refused;
    emit_agent_event(*app_,
                     {tab_id_, batch_id_,
                      ToolRefusedEvent{std::move(use.id), std::move(use.name), std::move(reason)}});
    return;
  }
  ToolCall call{use.id, use.name, use.input, {}};
  collector_->tool_calls.update([&](auto& calls) { calls.push_back(call); });
  collector_->content_blocks.update(
      [&](auto& blocks) { blocks.emplace_back(use.index, tool_use_block(call)); });
  if (is_awaited_tool(use.name)) {
    // The slot exists before the page hears of the call, so an immediate answer
    // waits in the channel. On a poisoned cell the receiver is dropped here,
    // which closes the channel and makes the loop answer "ok".
    OneShotReceiver receiver = register_pending_tool_result(use.id);
    collector_->pending_results.update(
        [&](auto& pending) { pending.insert_or_assign(use.id, std::move(receiver)); });
  }
  emit_agent_event(*app_,
                   {tab_id_, batch_id_,
                    ToolCallEvent{std::move(use.id), std::move(use.name), std::move(use.input)}});
}

void StreamEventHandler::on_completed(const llm::Completed& done) {
  collector_->stop_reason.update([&](auto& reason) { reason = done.stop_reason; });
  collector_->input_tokens.update([&](auto& n) { n = done.usage.input_tokens; });
  collector_->output_tokens.update([&](auto& n) { n = done.usage.output_tokens; });
  collector_->cache_read_tokens.update([&](auto& n) { n = done.usage.cache_read_tokens; });
  collector_->cache_creation_tokens.update([&](auto& n) { n = done.usage.cache_creation_tokens; });
}

llm::ChatMessage build_assistant_message(TurnCollector& collector) {
  auto blocks = collector.content_blocks.copy();
  for (auto& [index, text] : collector.text_by_index.copy()) {
    if (!text.empty())
      blocks.emplace_back(index, Json{{"text", std::move(text)}, {"type", "text"}});
  }
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Json content = Json::array();
  for (auto& [index, block] : blocks) content.push_back(std::move(block));
  return {"assistant", std::move(content)};
}

Json tool_result_block(const std::string& tool_use_id, const std::string& result) {
  return {{"content", result}, {"tool_use_id", tool_use_id}, {"type", "tool_result"}};
}

}  // namespace tabrelle::agent
