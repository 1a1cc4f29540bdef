#pragma once
// Turns the server-sent events of a streamed Responses-API answer into
// StreamEvents: text pieces, function calls assembled from their argument
// pieces, and the completion with its usage.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/llm_providers/stream_contract.h"
#include "util/sse_reader.h"

namespace tabrelle::llm {

class CodexStreamParser {
 public:
  explicit CodexStreamParser(StreamCallback on_event);

  // Handles the events completed by `bytes`. Fails when the service reports a
  // failed response, or when the bytes are not a readable event stream.
  StreamResult feed(std::string_view bytes);

  // The body ended: an answer without its completion is incomplete.
  StreamResult finish();

  // Reading the body failed (`error` from the transport or the reader). Logs
  // the diagnostic line; an answer that had not completed fails with the error.
  StreamResult reader_failed(const std::string& error);

  bool completed() const { return completed_; }

 private:
  struct OpenCall {
    std::string name;
    std::string args_buf;
  };

  // False when the stream must stop; the failure text is then in failure_.
  bool handle_event(const sse::Event& event);

  StreamCallback on_event_;
  sse::Reader reader_{kMaxStreamEventBytes};
  TokenUsage usage_;
  std::string stop_reason_;
  std::map<std::string, OpenCall, std::less<>> open_calls_;
  std::map<std::string, std::string, std::less<>> item_calls_;
  std::uint64_t events_read_ = 0;
  std::chrono::steady_clock::time_point started_at_;
  std::chrono::steady_clock::time_point last_event_at_;
  std::string last_event_type_;
  bool completed_ = false;
  std::string failure_;
};

}  // namespace tabrelle::llm
