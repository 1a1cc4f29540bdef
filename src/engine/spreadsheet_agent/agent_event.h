#pragma once
// The payloads of "spreadsheet:event": what one batch tells the page.
#include <cstdint>
#include <string>
#include <variant>

#include "configuration/app_handle.h"
#include "util/json.h"

namespace tabrelle::agent {

inline constexpr std::string_view kAgentEventName = "spreadsheet:event";
inline constexpr std::string_view kAgentLogTarget = "tabrelle::engine::spreadsheet_agent::commands";

struct TokenTotals {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  std::uint32_t cache_read_tokens = 0;
  std::uint32_t cache_creation_tokens = 0;
};

struct StartedEvent {};
struct TextDeltaEvent {
  std::string delta;
};
struct ToolCallEvent {
  std::string tool_use_id;
  std::string name;
  Json input;
};
// A tool call answered with a refusal before the page saw it (an input that
// does not parse or passes a size limit): the chat shows what the model was told.
struct ToolRefusedEvent {
  std::string tool_use_id;
  std::string name;
  std::string reason;
};
struct DoneEvent {
  std::string stop_reason;
  TokenTotals totals;
};
struct ErrorEvent {
  std::string message;
};

struct AgentEvent {
  std::string tab_id;
  std::string batch_id;
  std::variant<StartedEvent, TextDeltaEvent, ToolCallEvent, ToolRefusedEvent, DoneEvent, ErrorEvent>
      body;
};

// The compact JSON payload: "kind" first, then tab_id, batch_id and the kind's
// fields in their declared order.
std::string agent_event_payload(const AgentEvent& event);

// The log form of a streamed text: quoted, with control characters escaped so
// that one event stays on one log line.
std::string quoted_for_log(std::string_view text);

// Logs the event and hands it to the page. A delivery failure is logged and
// the event dropped; the caller is never told.
void emit_agent_event(AppHandle& app, AgentEvent event);

}  // namespace tabrelle::agent
