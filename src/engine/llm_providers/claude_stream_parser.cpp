#include "engine/llm_providers/claude_stream_parser.h"

#include <fmt/format.h>

#include "engine/llm_providers/claude_request.h"
#include "engine/llm_providers/json_members.h"
#include "engine/provider_config/provider_config.h"
#include "util/bounded_json.h"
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
  if (!failure_.empty()) return std::unexpected(failure_);
  // The decoder hands the reader valid UTF-8 only, so the reader fails only on
  // an oversized event.
  auto read = reader_.feed(decoder_.feed(bytes), event_handler());
  if (!failure_.empty()) return std::unexpected(failure_);
  if (!read) {
    failure_ = fmt::format("stream read failed: {}", read.error());
    return std::unexpected(failure_);
  }
  return {};
}

sse::EventHandler ClaudeStreamParser::event_handler() {
  return [this](const sse::Event& event) {
    auto handled = handle_event(event);
    if (!handled) failure_ = handled.error();
    return handled.has_value();
  };
}

StreamResult ClaudeStreamParser::finish() {
  if (!failure_.empty()) return std::unexpected(failure_);
  // The last event may lack its closing blank line.
  const std::string rest = decoder_.finish();
  auto read = reader_.feed(rest, event_handler());
  if (read) read = reader_.finish(event_handler());
  if (!failure_.empty()) return std::unexpected(failure_);
  if (!read) return std::unexpected(fmt::format("stream read failed: {}", read.error()));
  if (!completed_)
    return std::unexpected(
        std::string("Claude stream ended before the answer was complete (no message_stop)"));
  return {};
}

StreamResult ClaudeStreamParser::handle_event(const sse::Event& event) {
  // The reader joined the event's data lines with line feeds; each line is a
  // payload of its own.
  std::string_view data = event.data;
  for (;;) {
    const std::size_t nl = data.find('\n');
    auto handled = handle_payload(provider_config::trim_whitespace(data.substr(0, nl)));
    if (!handled) return handled;
    if (nl == std::string_view::npos) return {};
    data.remove_prefix(nl + 1);
  }
}

StreamResult ClaudeStreamParser::handle_payload(std::string_view payload) {
  if (payload.empty() || payload == "[DONE]") return {};
  auto parsed = parse_json_within_depth(payload, kMaxModelJsonDepth);
  if (!parsed && parsed.error().too_deep)
    return std::unexpected(fmt::format("Claude stream event refused: {}", parsed.error().message));
  if (!parsed) {
    log::error(kClaudeLogTarget, "Malformed SSE payload: {} (payload={})", parsed.error().message,
               payload);
    return {};
  }
  const Json value = std::move(*parsed);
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
      auto parsed = parse_json_within_depth(block.json_buf, kMaxModelJsonDepth);
      if (!parsed && parsed.error().too_deep)
        return std::unexpected(fmt::format("Tool input of {} (id {}) refused: {}", *block.name,
                                           *block.id, parsed.error().message));
      if (!parsed) {
        log::error(kClaudeLogTarget,
                   "Tool-use JSON parse failed (name={} id={}): {} \u2014 {} bytes", *block.name,
                   *block.id, parsed.error().message, block.json_buf.size());
        on_event_(ToolUse{*block.id, *block.name, Json::object(), index, parsed.error().message});
        return {};
      }
      input = std::move(*parsed);
    }
    on_event_(ToolUse{*block.id, *block.name, std::move(input), index, {}});
    return {};
  }

  if (type == "message_stop") {
    completed_ = true;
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
