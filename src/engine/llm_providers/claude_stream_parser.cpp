#include "engine/llm_providers/claude_stream_parser.h"

#include <fmt/format.h>

#include "engine/llm_providers/claude_request.h"
#include "engine/llm_providers/json_members.h"
#include "engine/provider_config/provider_config.h"
#include "util/log.h"

namespace tabrelle::llm {

namespace {

// A non-negative integer member, its low 32 bits; anything else reads 0.
std::uint32_t count_member(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (!m) return 0;
  if (m->is_number_unsigned()) return static_cast<std::uint32_t>(m->get<std::uint64_t>());
  if (m->is_number_integer()) {
    auto v = m->get<std::int64_t>();
    return v < 0 ? 0 : static_cast<std::uint32_t>(v);
  }
  return 0;
}

bool has_value(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m && !m->is_null();
}

}  // namespace

StreamResult ClaudeStreamParser::feed(std::string_view bytes) {
  buffer_ += decoder_.feed(bytes);
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = buffer_.find("\n\n", scan_from_);
    if (sep == std::string::npos) break;
    auto result = handle_event_text(std::string_view(buffer_).substr(start, sep - start));
    start = sep + 2;
    scan_from_ = start;
    if (!result) return result;
  }
  if (start > 0) {
    buffer_.erase(0, start);
    scan_from_ = 0;
  }
  // A lone "\n" at the end may pair with the next piece.
  scan_from_ = buffer_.empty() ? 0 : buffer_.size() - 1;
  return {};
}

StreamResult ClaudeStreamParser::handle_event_text(std::string_view event_text) {
  std::size_t pos = 0;
  while (pos <= event_text.size()) {
    std::size_t nl = event_text.find('\n', pos);
    std::string_view line = event_text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("data:")) {
      auto result = handle_payload(provider_config::trim_whitespace(line.substr(5)));
      if (!result) return result;
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return {};
}

StreamResult ClaudeStreamParser::handle_payload(std::string_view payload) {
  if (payload.empty() || payload == "[DONE]") return {};
  Json value;
  try {
    value = Json::parse(payload);
  } catch (const Json::exception& e) {
    log::error(kClaudeLogTarget, "Malformed SSE payload: {} (payload={})", e.what(), payload);
    return {};
  }
  const std::string type = text_member(value, "type");
  if (type != "ping" && type != "content_block_delta")
    log::info(kClaudeLogTarget, "Claude SSE: event_type={}", type);

  if (type == "ping" || type.empty()) return {};

  if (type == "message_start") {
    const Json* message = member(value, "message");
    if (const Json* usage = message ? member(*message, "usage") : nullptr) {
      usage_.input_tokens = count_member(*usage, "input_tokens");
      usage_.cache_read_tokens = count_member(*usage, "cache_read_input_tokens");
      usage_.cache_creation_tokens = count_member(*usage, "cache_creation_input_tokens");
    }
    on_event_(Started{});
    return {};
  }

  if (type == "message_delta") {
    if (const Json* delta = member(value, "delta")) {
      if (const Json* reason = member(*delta, "stop_reason"); reason && reason->is_string())
        stop_reason_ = reason->get<std::string>();
    }
    if (const Json* usage = member(value, "usage")) {
      usage_.output_tokens = count_member(*usage, "output_tokens");
      // With server tools the delta repeats the input and cache counts
      // cumulatively; the later values are the complete ones.
      if (has_value(*usage, "input_tokens"))
        usage_.input_tokens = count_member(*usage, "input_tokens");
      if (has_value(*usage, "cache_read_input_tokens"))
        usage_.cache_read_tokens = count_member(*usage, "cache_read_input_tokens");
      if (has_value(*usage, "cache_creation_input_tokens"))
        usage_.cache_creation_tokens = count_member(*usage, "cache_creation_input_tokens");
    }
    return {};
  }

  if (type == "content_block_start") {
    const std::uint32_t index = count_member(value, "index");
    OpenBlock block;
    ToolUseStarted started{index, std::nullopt, std::nullopt};
    const Json* content = member(value, "content_block");
    if (content && text_member(*content, "type") == "tool_use") {
      block.id = text_member(*content, "id");
      block.name = text_member(*content, "name");
      started.id = block.id;
      started.name = block.name;
    }
    open_blocks_[index] = std::move(block);
    on_event_(std::move(started));
    return {};
  }

  if (type == "content_block_delta") {
    const std::uint32_t index = count_member(value, "index");
    const Json* delta = member(value, "delta");
    if (!delta) return {};
    const std::string delta_type = text_member(*delta, "type");
    if (delta_type == "text_delta") {
      on_event_(TextDelta{text_member(*delta, "text"), index});
    } else if (delta_type == "input_json_delta") {
      auto it = open_blocks_.find(index);
      if (it != open_blocks_.end()) it->second.json_buf += text_member(*delta, "partial_json");
    }
    return {};
  }

  if (type == "content_block_stop") {
    const std::uint32_t index = count_member(value, "index");
    auto it = open_blocks_.find(index);
    if (it == open_blocks_.end()) return {};
    OpenBlock block = std::move(it->second);
    open_blocks_.erase(it);
    if (!block.id || !block.name) return {};
    Json input = Json::object();
    if (!provider_config::trim_whitespace(block.json_buf).empty()) {
      try {
        input = Json::parse(block.json_buf);
      } catch (const Json::exception& e) {
        log::error(kClaudeLogTarget, "Tool-use JSON parse failed (name={} id={}): {} \u2014 buf={}",
                   *block.name, *block.id, e.what(), block.json_buf);
        return {};
      }
    }
    on_event_(ToolUse{*block.id, *block.name, std::move(input), index});
    return {};
  }

  if (type == "message_stop") {
    on_event_(Completed{stop_reason_, usage_});
    return {};
  }

  if (type == "error") {
    // The service gave up mid-answer (for example when overloaded): what came
    // before is incomplete, so the call must not count as a success.
    const Json* error = member(value, "error");
    std::string error_type = error ? text_member(*error, "type") : std::string();
    std::string message = error ? text_member(*error, "message") : std::string();
    log::error(kClaudeLogTarget, "Claude stream error event: type={} message={}", error_type,
               message);
    return std::unexpected(fmt::format("Claude API stream error ({}): {}",
                                       error_type.empty() ? "unknown" : error_type,
                                       message.empty() ? "no message" : message));
  }

  log::info(kClaudeLogTarget, "Claude stream: ignoring event '{}'", type);
  return {};
}

}  // namespace tabrelle::llm
