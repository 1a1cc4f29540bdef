#include "engine/llm_providers/codex_stream_parser.h"

#include <fmt/format.h>

#include <limits>

#include "engine/llm_providers/json_members.h"
#include "engine/llm_providers/openai_codex_request.h"
#include "engine/provider_config/provider_config.h"
#include "util/bounded_json.h"
#include "util/log.h"

namespace tabrelle::llm {

namespace {

using Clock = std::chrono::steady_clock;

// A count that must be an integer from 0 to 4294967295; anything else makes
// the whole usage unreadable.
bool read_count(const Json& v, std::uint32_t* out) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) return false;
    *out = static_cast<std::uint32_t>(n);
    return true;
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return false;
    *out = static_cast<std::uint32_t>(n);
    return true;
  }
  return false;
}

// Reads a record given either as an object (by member names) or as an array
// of its fields in order; absent fields keep their zero.
template <std::size_t N>
bool read_record(const Json& v, const std::array<const char*, N>& names,
                 const std::function<bool(std::size_t, const Json&)>& field) {
  if (v.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      auto it = v.find(names[i]);
      if (it != v.end() && !field(i, *it)) return false;
    }
    return true;
  }
  if (v.is_array() && v.size() <= N) {
    for (std::size_t i = 0; i < v.size(); ++i)
      if (!field(i, v[i])) return false;
    return true;
  }
  return false;
}

struct ResponseUsage {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
  std::uint32_t cached = 0;
};

std::optional<ResponseUsage> read_usage(const Json& v) {
  ResponseUsage usage;
  static const std::array<const char*, 3> kUsage{"input_tokens", "output_tokens",
                                                 "input_tokens_details"};
  static const std::array<const char*, 1> kDetails{"cached_tokens"};
  bool ok = read_record<3>(v, kUsage, [&](std::size_t i, const Json& f) {
    if (i == 0) return read_count(f, &usage.input);
    if (i == 1) return read_count(f, &usage.output);
    if (f.is_null()) return true;
    return read_record<1>(f, kDetails,
                          [&](std::size_t, const Json& c) { return read_count(c, &usage.cached); });
  });
  if (!ok) return std::nullopt;
  return usage;
}

std::string seconds(Clock::duration d) {
  return fmt::format("{:.3f}s", std::chrono::duration<double>(d).count());
}

}  // namespace

CodexStreamParser::CodexStreamParser(StreamCallback on_event)
    : on_event_(std::move(on_event)), started_at_(Clock::now()), last_event_at_(started_at_) {}

StreamResult CodexStreamParser::feed(std::string_view bytes) {
  if (!failure_.empty()) return std::unexpected(failure_);
  auto read = reader_.feed(bytes, [this](const sse::Event& e) { return handle_event(e); });
  if (!failure_.empty()) return std::unexpected(failure_);
  if (!read) return reader_failed(read.error());
  return {};
}

StreamResult CodexStreamParser::finish() {
  if (!failure_.empty()) return std::unexpected(failure_);
  // The last event may lack its closing blank line.
  auto end = reader_.finish([this](const sse::Event& e) { return handle_event(e); });
  if (!failure_.empty()) return std::unexpected(failure_);
  if (!end) return reader_failed(end.error());
  if (!completed_)
    return std::unexpected(
        std::string("OpenAI Codex stream interrupted: the stream ended before response.completed"));
  return {};
}

StreamResult CodexStreamParser::reader_failed(const std::string& error) {
  const auto now = Clock::now();
  log::warn(kCodexLogTarget,
            "Codex SSE error after {} events ({} since start, {} since last event '{}'): {}",
            events_read_, seconds(now - started_at_), seconds(now - last_event_at_),
            last_event_type_, error);
  // An answer cut off before its completion is incomplete: reporting success
  // would hand the agent a truncated turn.
  if (completed_) return {};
  return std::unexpected(fmt::format("OpenAI Codex stream interrupted: {}", error));
}

bool CodexStreamParser::handle_event(const sse::Event& event) {
  ++events_read_;
  last_event_at_ = Clock::now();
  auto parsed = parse_json_within_depth(event.data, kMaxModelJsonDepth);
  if (!parsed && parsed.error().too_deep) {
    failure_ = fmt::format("OpenAI Codex stream event refused: {}", parsed.error().message);
    return false;
  }
  if (!parsed) return true;
  const Json value = std::move(*parsed);
  const std::string type = text_member(value, "type");
  last_event_type_ = type;

  if (type == "response.created") {
    on_event_(Started{});
  } else if (type == "response.output_text.delta") {
    if (const Json* delta = member(value, "delta"); delta && delta->is_string())
      on_event_(TextDelta{delta->get<std::string>(), 0});
  } else if (type == "response.output_item.added") {
    const Json* item = member(value, "item");
    if (item && text_member(*item, "type") == "function_call") {
      std::string id = text_member(*item, "id");
      std::string call_id = text_member(*item, "call_id");
      if (!call_id.empty()) {
        open_calls_[call_id] = OpenCall{text_member(*item, "name"), {}};
        if (!id.empty()) item_calls_[id] = call_id;
      }
    }
  } else if (type == "response.function_call_arguments.delta") {
    auto item = item_calls_.find(text_member(value, "item_id"));
    if (item != item_calls_.end()) {
      auto call = open_calls_.find(item->second);
      if (call != open_calls_.end()) call->second.args_buf += text_member(value, "delta");
    }
  } else if (type == "response.function_call_arguments.done") {
    auto item = item_calls_.find(text_member(value, "item_id"));
    if (item != item_calls_.end()) {
      std::string call_id = std::move(item->second);
      item_calls_.erase(item);
      auto call = open_calls_.find(call_id);
      if (call != open_calls_.end()) {
        OpenCall open = std::move(call->second);
        open_calls_.erase(call);
        const Json* arguments = member(value, "arguments");
        std::string text =
            arguments && arguments->is_string() ? arguments->get<std::string>() : open.args_buf;
        Json input = Json::object();
        std::string input_error;
        if (!provider_config::trim_whitespace(text).empty()) {
          auto arguments_value = parse_json_within_depth(text, kMaxModelJsonDepth);
          if (!arguments_value && arguments_value.error().too_deep) {
            failure_ = fmt::format("Tool input of {} (id {}) refused: {}", open.name, call_id,
                                   arguments_value.error().message);
            return false;
          }
          if (arguments_value)
            input = std::move(*arguments_value);
          else
            input_error = arguments_value.error().message;
        }
        on_event_(ToolUse{std::move(call_id), std::move(open.name), std::move(input), 0,
                          std::move(input_error)});
      }
    }
  } else if (type == "response.completed") {
    if (const Json* response = member(value, "response"); response && !response->is_null()) {
      if (const Json* usage = member(*response, "usage")) {
        if (auto read = read_usage(*usage)) usage_ = {read->input, read->output, read->cached, 0};
      }
      if (auto reason = string_member(response, "stop_reason")) {
        stop_reason_ = *reason;
      } else if (auto status = string_member(response, "status")) {
        stop_reason_ = *status;
      }
    }
    completed_ = true;
    on_event_(Completed{stop_reason_.empty() ? std::string("completed") : stop_reason_, usage_});
  } else if (type == "response.error" || type == "response.failed" || type == "error") {
    // The service puts a failed response's message under response.error; a
    // plain error event carries it at the top level.
    const Json* response = member(value, "response");
    const Json* response_error = response ? member(*response, "error") : nullptr;
    std::optional<std::string> message;
    if (type == "error") message = string_member(&value, "message");
    if (!message && type == "response.failed") message = string_member(response_error, "message");
    if (!message) message = string_member(member(value, "error"), "message");
    failure_ = fmt::format("OpenAI Codex stream failure: {}",
                           message.value_or("OpenAI Codex returned a failed response"));
    return false;
  }
  return true;
}

}  // namespace tabrelle::llm
