#pragma once
// Turns the byte stream of a streamed Messages-API answer into StreamEvents.
// The stream is split into events at blank lines ("\n\n") as soon as each
// separator arrives; only "data:" lines count, each one a JSON payload of its
// own. Bytes that are not valid UTF-8 become U+FFFD, also when a character is
// split between two pieces.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/llm_providers/stream_contract.h"
#include "util/http_client_text.h"

namespace tabrelle::llm {

class ClaudeStreamParser {
 public:
  explicit ClaudeStreamParser(StreamCallback on_event) : on_event_(std::move(on_event)) {}

  // Handles every event completed by `bytes`. Fails when the service reports
  // an error event; the stream must then not be read further.
  StreamResult feed(std::string_view bytes);

 private:
  struct OpenBlock {
    std::string json_buf;
    std::optional<std::string> id;
    std::optional<std::string> name;
  };

  StreamResult handle_event_text(std::string_view event_text);
  StreamResult handle_payload(std::string_view payload);

  StreamCallback on_event_;
  http::Utf8StreamDecoder decoder_;
  std::string buffer_;
  std::size_t scan_from_ = 0;  // the separator search resumes here
  TokenUsage usage_;
  std::string stop_reason_;
  std::map<std::uint32_t, OpenBlock> open_blocks_;
};

}  // namespace tabrelle::llm
