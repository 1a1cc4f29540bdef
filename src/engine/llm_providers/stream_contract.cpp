/*
 * Gives the shared stream types their readable and serialised forms: a message as ordered JSON, a
 * provider as its name, an event as one diagnostic text, and a transport failure as advice to the
 * user.
 */
#include "engine/llm_providers/stream_contract.h"

#include <fmt/format.h>

#include "util/http_client.h"

namespace tabrelle::llm {

OrderedJson to_ordered_json(const ChatMessage& message) {
  OrderedJson out = OrderedJson::object();
  // OrderedJson keeps insertion order, so assigning the role first is what puts it first in the
  // output.
  out["role"] = message.role;
  out["content"] = OrderedJson(message.content);
  return out;
}

std::string unreachable_service_text(std::string_view service, std::string_view detail) {
  // The cancelled text is returned bare, so that callers can still recognise it by comparison.
  if (detail == http::kCancelledText) return std::string(detail);
  return fmt::format(
      "The model service could not be reached. Check your internet connection (and any proxy "
      "or firewall) and try again. Details: {}: {}",
      service, detail);
}

std::string_view provider_name(LlmProvider provider) {
  return provider == LlmProvider::Codex ? "Codex" : "Claude";
}

namespace {
// std::visit needs an overload for each alternative of StreamEvent, so a new event type does not
// compile until it is described here.
struct Describer {
  std::string operator()(const Started&) const { return "Started"; }
  std::string operator()(const ToolUseStarted& e) const {
    return fmt::format("ToolUseStarted{{index={}, id={}, name={}}}", e.index,
                       e.id.value_or("<none>"), e.name.value_or("<none>"));
  }
  // Dumping the text as JSON quotes it and escapes line breaks, which keeps the description on one
  // line.
  std::string operator()(const TextDelta& e) const {
    return fmt::format("TextDelta{{text={}, index={}}}", dump_compact(Json(e.text)), e.index);
  }
  std::string operator()(const ToolUse& e) const {
    return fmt::format("ToolUse{{id={}, name={}, input={}, index={}{}}}", e.id, e.name,
                       dump_compact(e.input), e.index,
                       e.input_error.empty() ? "" : ", input_error=" + e.input_error);
  }
  // The usage order is input, output, cache read, cache creation: 10/5/3/0 means three tokens read
  // from the cache.
  std::string operator()(const Completed& e) const {
    return fmt::format("Completed{{stop_reason={}, usage={}/{}/{}/{}}}", e.stop_reason,
                       e.usage.input_tokens, e.usage.output_tokens, e.usage.cache_read_tokens,
                       e.usage.cache_creation_tokens);
  }
};
}  // namespace

std::string describe(const StreamEvent& event) {
  return std::visit(Describer{}, event);
}

}  // namespace tabrelle::llm
