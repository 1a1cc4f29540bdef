#pragma once
// What both streaming model clients share: the conversation they are given,
// the events they report while an answer streams, and the shape of a call.
// The agent sees only these types, never a provider's wire format.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/json.h"

namespace tabrelle::llm {

// Limits on what a model server sends, so that a hostile or broken answer fails
// its call instead of exhausting memory or the stack: the bytes of one streamed
// event, and how deeply any JSON value it carries (a tool input above all) nests.
inline constexpr std::size_t kMaxStreamEventBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxModelJsonDepth = 64;

// One entry of the conversation in the Messages-API form. `content` is either
// a text or a list of content blocks (JSON objects: text, tool_use,
// tool_result). Serialised with `role` first, then `content`.
struct ChatMessage {
  std::string role;
  Json content;
};

// {"role": ..., "content": ...} in declared order; the content keeps its own
// (ascending) key order.
OrderedJson to_ordered_json(const ChatMessage& message);

// Token counts of one provider response.
struct TokenUsage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  std::uint32_t cache_read_tokens = 0;
  std::uint32_t cache_creation_tokens = 0;

  friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};

// The answer has started.
struct Started {
  friend bool operator==(const Started&, const Started&) = default;
};

// A content block starts; `id` and `name` are present only for a tool-use block.
struct ToolUseStarted {
  std::uint32_t index = 0;
  std::optional<std::string> id;
  std::optional<std::string> name;

  friend bool operator==(const ToolUseStarted&, const ToolUseStarted&) = default;
};

// One piece of answer text.
struct TextDelta {
  std::string text;
  std::uint32_t index = 0;

  friend bool operator==(const TextDelta&, const TextDelta&) = default;
};

// One complete tool call with its whole input.
struct ToolUse {
  std::string id;
  std::string name;
  Json input;
  std::uint32_t index = 0;
  // Why the streamed input could not be read as JSON (the input is then
  // empty); the call is still reported, so that the model is told.
  std::string input_error;

  friend bool operator==(const ToolUse&, const ToolUse&) = default;
};

// The answer is complete.
struct Completed {
  std::string stop_reason;
  TokenUsage usage;

  friend bool operator==(const Completed&, const Completed&) = default;
};

using StreamEvent = std::variant<Started, ToolUseStarted, TextDelta, ToolUse, Completed>;

// Called synchronously, once per event, in stream order, on the calling thread.
using StreamCallback = std::function<void(StreamEvent)>;

// Success with no value, or the failure text the agent relays unchanged.
using StreamResult = std::expected<void, std::string>;

// Asked while a call streams: true ends the provider request at once (the
// call then fails with the HTTP client's cancelled text). Empty: never.
using CancelCheck = std::function<bool()>;

// The kind of provider a resolved credential belongs to.
enum class LlmProvider { Claude = 0, Codex = 1 };

// "Claude" or "Codex".
std::string_view provider_name(LlmProvider provider);

// The provider to talk to and the credential to send it.
struct ProviderCredential {
  LlmProvider provider = LlmProvider::Claude;
  std::string credential;

  friend bool operator==(const ProviderCredential&, const ProviderCredential&) = default;
};

// The failure of a request that never got an answer (no connection, no name
// resolution, a timeout before any reply), in words that say what to do,
// with the transport's own text kept after them. A cancellation stays as it is.
std::string unreachable_service_text(std::string_view service, std::string_view detail);

// Text of an event for test output and diagnostics.
std::string describe(const StreamEvent& event);

}  // namespace tabrelle::llm
