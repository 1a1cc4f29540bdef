#pragma once
// Helpers for the model-client tests: wire-format builders for both event
// stream formats, an event recorder, and a ChatGPT access token for tests.
#include <string>
#include <vector>

#include "engine/llm_providers/stream_contract.h"
#include "util/base64.h"
#include "util/json.h"

namespace tabrelle::llm::testing {

// One event of the Messages-API stream.
inline std::string claude_event(const Json& payload) {
  return "event: " + payload.value("type", std::string("x")) + "\ndata: " + dump_compact(payload) +
         "\n\n";
}

// One event of the Responses-API stream.
inline std::string codex_event(const Json& payload) {
  return "event: " + payload.value("type", std::string("x")) + "\ndata: " + dump_compact(payload) +
         "\n\n";
}

struct Recorder {
  std::vector<StreamEvent> events;
  StreamCallback callback() {
    return [this](StreamEvent e) { events.push_back(std::move(e)); };
  }
  std::vector<std::string> described() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(describe(e));
    return out;
  }
};

inline std::vector<std::string> describe_all(const std::vector<StreamEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(describe(e));
  return out;
}

// A token whose payload carries the account claim (signature not checked).
inline std::string access_token_for(const std::string& account_id) {
  Json payload{{"https://api.openai.com/auth", {{"chatgpt_account_id", account_id}}},
               {"exp", 1900000000}};
  return base64::encode_url_no_pad(std::string(R"({"alg":"RS256","typ":"JWT"})")) + "." +
         base64::encode_url_no_pad(dump_compact(payload)) + ".c2lnbmF0dXJl";
}

// Splits `bytes` into pieces of the given sizes, cycling through them.
inline std::vector<std::string> split_cycling(const std::string& bytes,
                                              const std::vector<std::size_t>& sizes) {
  std::vector<std::string> out;
  std::size_t pos = 0, k = 0;
  while (pos < bytes.size()) {
    std::size_t n = sizes[k++ % sizes.size()];
    out.push_back(bytes.substr(pos, n));
    pos += n;
  }
  return out;
}

}  // namespace tabrelle::llm::testing
