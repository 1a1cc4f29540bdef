// Parser throughput of both model-stream formats on a recorded answer of
// 10,000 text pieces and 100 tool calls, fed in 16 KiB pieces as the HTTP
// client delivers them, against a plain copy of the same bytes as the limit.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/llm_providers/claude_stream_parser.h"
#include "engine/llm_providers/codex_stream_parser.h"
#include "util/json.h"
#include "util/log.h"

namespace {

using namespace tabrelle;

constexpr int kTextDeltas = 10'000;
constexpr int kToolCalls = 100;
constexpr std::size_t kPiece = 16 * 1024;

std::string sse(const Json& payload) {
  return "event: " + payload["type"].get<std::string>() + "\ndata: " + dump_compact(payload) +
         "\n\n";
}

std::string text_piece(int i) {
  return "word " + std::to_string(i) + " caf\xC3\xA9 ";
}

const Json kToolInput = {{"sheet", "Sheet1"},
                         {"cell", "B12"},
                         {"value", "=SUM(B2:B11)"},
                         {"justification", "Total of the column above"}};

// The Messages-API stream: one text block with all pieces, then the tool blocks
// with their input in three pieces each.
std::string claude_stream() {
  std::string s =
      sse({{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 1200}}}}}});
  s += sse({{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}}}});
  for (int i = 0; i < kTextDeltas; ++i)
    s += sse({{"type", "content_block_delta"},
              {"index", 0},
              {"delta", {{"type", "text_delta"}, {"text", text_piece(i)}}}});
  s += sse({{"type", "content_block_stop"}, {"index", 0}});
  const std::string input = dump_compact(kToolInput);
  for (int t = 1; t <= kToolCalls; ++t) {
    s +=
        sse({{"type", "content_block_start"},
             {"index", t},
             {"content_block",
              {{"type", "tool_use"}, {"id", "toolu_" + std::to_string(t)}, {"name", "set_cell"}}}});
    for (std::size_t at = 0; at < input.size(); at += input.size() / 3 + 1)
      s += sse({{"type", "content_block_delta"},
                {"index", t},
                {"delta",
                 {{"type", "input_json_delta"},
                  {"partial_json", input.substr(at, input.size() / 3 + 1)}}}});
    s += sse({{"type", "content_block_stop"}, {"index", t}});
  }
  s += sse({{"type", "message_delta"},
            {"delta", {{"stop_reason", "tool_use"}}},
            {"usage", {{"output_tokens", 9000}}}});
  s += sse({{"type", "message_stop"}});
  return s;
}

// The Responses-API stream with the same content.
std::string codex_stream() {
  std::string s = sse({{"type", "response.created"}, {"response", {{"id", "resp_1"}}}});
  for (int i = 0; i < kTextDeltas; ++i)
    s += sse(
        {{"type", "response.output_text.delta"}, {"item_id", "msg_1"}, {"delta", text_piece(i)}});
  const std::string input = dump_compact(kToolInput);
  for (int t = 1; t <= kToolCalls; ++t) {
    const std::string item = "fc_" + std::to_string(t);
    s += sse({{"type", "response.output_item.added"},
              {"item",
               {{"type", "function_call"},
                {"id", item},
                {"call_id", "call_" + std::to_string(t)},
                {"name", "set_cell"}}}});
    for (std::size_t at = 0; at < input.size(); at += input.size() / 3 + 1)
      s += sse({{"type", "response.function_call_arguments.delta"},
                {"item_id", item},
                {"delta", input.substr(at, input.size() / 3 + 1)}});
    s += sse({{"type", "response.function_call_arguments.done"},
              {"item_id", item},
              {"arguments", input}});
  }
  s += sse(
      {{"type", "response.completed"},
       {"response",
        {{"status", "completed"}, {"usage", {{"input_tokens", 1200}, {"output_tokens", 9000}}}}}});
  return s;
}

std::size_t count_events(const std::string& stream) {
  std::size_t n = 0;
  for (std::size_t at = stream.find("\n\n"); at != std::string::npos;
       at = stream.find("\n\n", at + 2))
    ++n;
  return n;
}

template <typename Parser>
void run_parser(benchmark::State& state, const std::string& stream) {
  std::size_t delivered = 0;
  for (auto _ : state) {
    Parser parser([&](llm::StreamEvent e) {
      ++delivered;
      benchmark::DoNotOptimize(e);
    });
    for (std::size_t at = 0; at < stream.size(); at += kPiece) {
      auto fed = parser.feed(std::string_view(stream).substr(at, kPiece));
      if (!fed) state.SkipWithError(fed.error().c_str());
    }
  }
  const auto events = static_cast<double>(count_events(stream));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["wire_events"] = events;
  state.counters["stream_events_out"] =
      static_cast<double>(delivered) / static_cast<double>(state.iterations());
  state.counters["time_per_wire_event"] = benchmark::Counter(
      events, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}

void BM_ClaudeParser(benchmark::State& state) {
  static const std::string stream = claude_stream();
  run_parser<llm::ClaudeStreamParser>(state, stream);
}

void BM_CodexParser(benchmark::State& state) {
  static const std::string stream = codex_stream();
  run_parser<llm::CodexStreamParser>(state, stream);
}

// The limit: copying the same bytes in the same pieces.
void BM_PlainCopy(benchmark::State& state) {
  static const std::string stream = claude_stream();
  std::vector<char> sink(kPiece);
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += kPiece) {
      std::size_t n = std::min(kPiece, stream.size() - at);
      std::memcpy(sink.data(), stream.data() + at, n);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

BENCHMARK(BM_ClaudeParser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodexParser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Info lines would measure the terminal, not the parser.
  tabrelle::log::set_stdout_enabled(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
