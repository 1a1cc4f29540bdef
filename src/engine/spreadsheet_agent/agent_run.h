#pragma once
// One batch of the agent: everything its task needs, and the loop that drives
// the conversation with the provider until the batch ends.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "configuration/app_handle.h"
#include "engine/llm_providers/stream_contract.h"
#include "engine/spreadsheet_agent/registries.h"

namespace tabrelle::agent {

inline constexpr std::uint32_t kMaxAgentTurns = 45;
inline constexpr std::uint64_t kOutputTokenLimit = 4096;

struct AgentRun {
  // The application outlives every batch (it is the process's one handle).
  AppHandle* app = nullptr;
  std::string tab_id;
  std::string batch_id;
  std::string credential;
  std::string system_prompt;
  std::vector<Json> tools;
  std::vector<llm::ChatMessage> messages;
  llm::LlmProvider provider = llm::LlmProvider::Claude;
  CancelFlag cancel;
  // The workbook's sheet names when the batch began.
  std::vector<std::string> sheet_names;
};

// Seconds to wait for the page's answer to an awaited call: 25, and for
// set_range 25 + min(N / 20, 65) with N the number of cells in `values`.
std::uint32_t tool_wait_seconds(const std::string& name, const Json& input);

// The batch's task: `started`, the loop, then the batch leaves the registry.
// Exactly one final event (`done` or `error`) is sent, also when the loop throws.
void agent_task(AgentRun run);

// Runs `agent_task` on a thread of its own.
void start_agent_task(AgentRun run);

// Provider call used by the loop: sends the conversation and streams the
// answer into `on_event`.
using ProviderCall =
    std::function<llm::StreamResult(const llm::StreamCallback& on_event, const AgentRun& run,
                                    const std::vector<llm::ChatMessage>& messages)>;

#ifdef TABRELLE_TEST_SEAMS
namespace testing {
// Replaces the real streaming clients (an empty function restores them).
void set_provider_call(ProviderCall call);
// Length of one "second" of the tool-result waits.
void set_wait_unit(std::chrono::milliseconds unit);
}  // namespace testing
#endif

}  // namespace tabrelle::agent
