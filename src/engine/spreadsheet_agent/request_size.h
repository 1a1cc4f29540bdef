#pragma once
// Diagnostics before each provider call: request sizes in the log and, when
// TABRELLE_AGENT_DEBUG=1, the whole conversation appended to a per-batch file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/llm_providers/stream_contract.h"

namespace tabrelle::agent {

struct MessageFigures {
  std::uint64_t bytes = 0;
  std::uint64_t text = 0;
  std::uint64_t tool_use = 0;
  std::uint64_t tool_use_max = 0;
  std::string tool_use_name;
  std::uint64_t tool_result = 0;
  std::uint64_t tool_result_max = 0;
};

MessageFigures measure_message(const llm::ChatMessage& message);

// "  msg[0] user      | bytes=... text=... tool_use=0(max=0B,) tool_result=0(max=0B)".
std::string message_line(std::size_t position, const llm::ChatMessage& message,
                         const MessageFigures& figures);

// [{"content": ..., "role": ...}, ...] with content before role.
std::string chat_messages_json(const std::vector<llm::ChatMessage>& messages);

// Whether a batch id may name a dump file (letters, digits, '-' and '_').
bool is_safe_dump_name(const std::string& batch_id);

// Logs the sizes and, with the debug switch on, appends the dump line to
// <data folder>/agent_debug/<batch id>.jsonl. Never fails.
void report_request_size(const std::string& batch_id, std::uint32_t turn,
                         const std::string& system_prompt, const std::vector<Json>& tools,
                         const std::vector<llm::ChatMessage>& messages);

// Same, with the data folder given (tests).
void report_request_size_in(const std::filesystem::path& data_dir, const std::string& batch_id,
                            std::uint32_t turn, const std::string& system_prompt,
                            const std::vector<Json>& tools,
                            const std::vector<llm::ChatMessage>& messages);

}  // namespace tabrelle::agent
