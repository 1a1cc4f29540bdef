#pragma once
// Turns the byte stream of a streamed Messages-API answer into StreamEvents.
// Events are framed by the server-sent-events reader (any of the standard's
// line endings) as soon as each one is complete; each "data:" line is a JSON
// payload of its own. Bytes that are not valid UTF-8 become U+FFFD, also when a
// character is split between two pieces.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/llm_providers/stream_contract.h"
#include "util/http_client_text.h"
#include "util/sse_reader.h"

namespace tabrelle::llm {

class ClaudeStreamParser {
 public:
  explicit ClaudeStreamParser(StreamCallback on_event) : on_event_(std::move(on_event)) {}

  // Handles every event completed by `bytes`. Fails when the service reports
  // an error event, or an event is too large or nests too deeply; the stream
  // must then not be read further.
  StreamResult feed(std::string_view bytes);

  // The body ended: the last event is handled even without its closing blank
  // line; an answer without its "message_stop" is incomplete.
  StreamResult finish();

 private:
  struct OpenBlock {
    std::string json_buf;
    std::optional<std::string> id;
    std::optional<std::string> name;
  };

  sse::EventHandler event_handler();
  StreamResult handle_event(const sse::Event& event);
  StreamResult handle_payload(std::string_view payload);

  StreamCallback on_event_;
  http::Utf8StreamDecoder decoder_;
  sse::Reader reader_{kMaxStreamEventBytes};
  std::string failure_;
  bool completed_ = false;
  TokenUsage usage_;
  std::string stop_reason_;
  std::map<std::uint32_t, OpenBlock> open_blocks_;
};

}  // namespace tabrelle::llm
