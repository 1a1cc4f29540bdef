/*
 * Measures one provider request and reports the figures. report_request_size looks up the data
 * folder when the debug switch is on and hands over to report_request_size_in, which adds up the
 * bytes of the prompt and of the tools and messages as compact JSON, then logs a total line and
 * one line per message. With the switch on and a folder given, the same sums and the whole
 * conversation are appended as one JSON line to the batch's dump file; a folder or file that
 * cannot be opened ends the dump quietly.
 */
#include "engine/spreadsheet_agent/request_size.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "engine/spreadsheet_agent/agent_event.h"
#include "platform/folders.h"
#include "util/log.h"

namespace tabrelle::agent {
namespace {

bool block_type_is(const Json& block, std::string_view type) {
  if (!block.is_object()) return false;
  auto it = block.find("type");
  return it != block.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

bool debug_dump_enabled() {
  const char* value = std::getenv("TABRELLE_AGENT_DEBUG");
  return value != nullptr && std::string_view(value) == "1";
}

void append_dump_line(const std::filesystem::path& data_dir, const std::string& batch_id,
                      const std::string& line) {
  // The file name comes from the page's batch id: only plain names are
  // dumped, so no id can reach outside the dump folder.
  if (!is_safe_dump_name(batch_id)) return;
  // The error_code overload reports failure in ec instead of throwing. Its return value is no use
  // here, as it is also false when the folder already exists.
  std::error_code ec;
  auto folder = data_dir / "agent_debug";
  std::filesystem::create_directories(folder, ec);
  if (ec) return;
  // Appending keeps the earlier turns, one JSON line each; binary mode keeps the line end a single
  // byte on Windows too.
  std::ofstream out(folder / (batch_id + ".jsonl"), std::ios::app | std::ios::binary);
  if (!out) return;
  out << line << '\n';
}

}  // namespace

MessageFigures measure_message(const llm::ChatMessage& message) {
  MessageFigures f;
  // Size of the whole content as compact JSON, quotes and escapes included: the plain string hi
  // counts 4 bytes, and as it holds no blocks its text figure stays 0.
  f.bytes = dump_compact(message.content).size();
  if (!message.content.is_array()) return f;
  bool have_max_name = false;
  for (const Json& block : message.content) {
    if (block_type_is(block, "text")) {
      auto it = block.find("text");
      if (it != block.end() && it->is_string()) f.text += it->get_ref<const std::string&>().size();
    } else if (block_type_is(block, "tool_use")) {
      ++f.tool_use;
      auto it = block.find("input");
      // A call without input still counts in tool_use but leaves the largest size and its name as
      // they were.
      if (it == block.end()) continue;
      std::uint64_t size = dump_compact(*it).size();
      // Strictly greater, so of two equally large inputs the first keeps its name.
      if (!have_max_name || size > f.tool_use_max) {
        f.tool_use_max = size;
        auto name = block.find("name");
        f.tool_use_name =
            (name != block.end() && name->is_string()) ? name->get<std::string>() : "";
        have_max_name = true;
      }
    } else if (block_type_is(block, "tool_result")) {
      ++f.tool_result;
      auto it = block.find("content");
      if (it == block.end()) continue;
      // Text is measured raw, anything else as JSON: the string ab counts 2 bytes, the list ["ab"]
      // 6.
      std::uint64_t size =
          it->is_string() ? it->get_ref<const std::string&>().size() : dump_compact(*it).size();
      f.tool_result_max = std::max(f.tool_result_max, size);
    }
  }
  return f;
}

std::string message_line(std::size_t position, const llm::ChatMessage& message,
                         const MessageFigures& f) {
  return fmt::format(
      "  msg[{}] {:<9} | bytes={} text={} tool_use={}(max={}B,{}) tool_result={}(max={}B)",
      position, message.role, f.bytes, f.text, f.tool_use, f.tool_use_max, f.tool_use_name,
      f.tool_result, f.tool_result_max);
}

std::string chat_messages_json(const std::vector<llm::ChatMessage>& messages) {
  std::string out = "[";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) out += ',';
    // Written by hand so that content precedes role whatever key order Json itself uses; no
    // messages give [].
    out += "{\"content\":";
    out += dump_compact(messages[i].content);
    out += ",\"role\":";
    out += dump_compact(Json(messages[i].role));
    out += '}';
  }
  out += ']';
  return out;
}

bool is_safe_dump_name(const std::string& batch_id) {
  // An empty id would name the file just ".jsonl". The ranges below are plain ASCII, so dots,
  // slashes and the bytes of accented letters are refused.
  if (batch_id.empty()) return false;
  for (char c : batch_id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void report_request_size_in(const std::filesystem::path& data_dir, const std::string& batch_id,
                            std::uint32_t turn, const std::string& system_prompt,
                            const std::vector<Json>& tools,
                            const std::vector<llm::ChatMessage>& messages) {
  std::uint64_t sys = system_prompt.size();
  std::uint64_t tools_bytes = 0;
  for (const Json& tool : tools) tools_bytes += dump_compact(tool).size();
  std::uint64_t msgs = 0;
  std::vector<std::string> lines;
  lines.reserve(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    MessageFigures f = measure_message(messages[i]);
    msgs += f.bytes;
    lines.push_back(message_line(i, messages[i], f));
  }
  // The total is in whole KB, rounded down: 2047 bytes in all show as 1KB.
  log::info(kAgentLogTarget,
            "agent_loop: turn={} req_size sys={}B tools={}B msgs={}B msg_count={} total={}KB", turn,
            sys, tools_bytes, msgs, messages.size(), (sys + tools_bytes + msgs) / 1024);
  for (const auto& line : lines) log::info(kAgentLogTarget, "{}", line);

  // An empty folder has to stop here, since the dump path would otherwise be relative to the
  // working directory.
  if (!debug_dump_enabled() || data_dir.empty()) return;
  // Keys in ascending order: messages, msgs_bytes, sys_bytes, tools_bytes, turn.
  std::string line = fmt::format(
      "{{\"messages\":{},\"msgs_bytes\":{},\"sys_bytes\":{},\"tools_bytes\":{},\"turn\":{}}}",
      chat_messages_json(messages), msgs, sys, tools_bytes, turn);
  append_dump_line(data_dir, batch_id, line);
}

void report_request_size(const std::string& batch_id, std::uint32_t turn,
                         const std::string& system_prompt, const std::vector<Json>& tools,
                         const std::vector<llm::ChatMessage>& messages) {
  std::filesystem::path data_dir;
  if (debug_dump_enabled()) {
    // Without a folder data_dir stays empty, which report_request_size_in takes as no dump; the
    // sizes are logged all the same.
    auto dir = platform::app_data_dir();
    if (dir) data_dir = *dir;
  }
  report_request_size_in(data_dir, batch_id, turn, system_prompt, tools, messages);
}

}  // namespace tabrelle::agent
