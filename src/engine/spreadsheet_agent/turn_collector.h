#pragma once
// Per-turn cells that the stream callback fills while a provider call streams,
// and the messages a continued turn adds to the conversation.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "configuration/app_handle.h"
#include "engine/llm_providers/stream_contract.h"
#include "engine/spreadsheet_agent/guarded_cell.h"
#include "engine/spreadsheet_agent/one_shot.h"
#include "engine/spreadsheet_agent/registries.h"

namespace tabrelle::agent {

struct ToolCall {
  std::string id;
  std::string name;
  Json input;
  // The answer for a call refused before the page saw it (an input that does
  // not parse or passes a size limit); empty for a call that went ahead.
  std::string refusal;
};

using PendingResults = std::map<std::string, OneShotReceiver>;

struct TurnCollector {
  GuardedCell<std::map<std::uint32_t, std::string>> text_by_index;
  GuardedCell<std::vector<ToolCall>> tool_calls;
  GuardedCell<std::vector<std::pair<std::uint32_t, Json>>> content_blocks;
  GuardedCell<PendingResults> pending_results;
  GuardedCell<std::string> stop_reason;
  GuardedCell<std::uint32_t> input_tokens;
  GuardedCell<std::uint32_t> output_tokens;
  GuardedCell<std::uint32_t> cache_read_tokens;
  GuardedCell<std::uint32_t> cache_creation_tokens;
};

// The stream callback of one turn: relays text and tool calls to the page and
// records them in the collector. Copies are cheap (shared collector).
class StreamEventHandler {
 public:
  // Once `cancel` is set (the batch was stopped) nothing more is relayed or recorded.
  StreamEventHandler(AppHandle& app, std::string tab_id, std::string batch_id,
                     std::shared_ptr<TurnCollector> collector, CancelFlag cancel = nullptr)
      : app_(&app),
        tab_id_(std::move(tab_id)),
        batch_id_(std::move(batch_id)),
        collector_(std::move(collector)),
        cancel_(std::move(cancel)) {}

  void operator()(llm::StreamEvent event);

 private:
  void on_text(llm::TextDelta& delta);
  void on_tool_use(llm::ToolUse& use);
  void on_completed(const llm::Completed& done);

  AppHandle* app_;
  std::string tab_id_;
  std::string batch_id_;
  std::shared_ptr<TurnCollector> collector_;
  CancelFlag cancel_;
};

// Tool calls answered by the page and waited for: everything except the
// native fetch, the run end and the unawaited structural/format tools.
bool is_awaited_tool(const std::string& name);

// The assistant message of a continued turn: tool-use blocks and non-empty
// text blocks ordered by content-block index (stable; tool uses first on ties).
llm::ChatMessage build_assistant_message(TurnCollector& collector);

// {"content": result, "tool_use_id": id, "type": "tool_result"}.
Json tool_result_block(const std::string& tool_use_id, const std::string& result);

}  // namespace tabrelle::agent
