// Native overhead of the agent per streamed event: from a provider event to
// the payload handed to the page (collector update, payload serialisation and
// the event's log line), and the fetcher's time for five local pages.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "engine/llm_providers/claude_client.h"
#include "engine/llm_providers/claude_request.h"
#include "engine/spreadsheet_agent/registries.h"
#include "engine/spreadsheet_agent/tool_catalogue.h"
#include "engine/spreadsheet_agent/turn_collector.h"
#include "engine/web_fetcher/address_policy.h"
#include "engine/web_fetcher/web_fetcher.h"
#include "util/log.h"

namespace {

using namespace tabrelle;

// Hands payloads to nobody, like a page that takes them instantly.
class NullPage : public AppHandle {
 public:
  AppState& state() override { std::abort(); }
  std::expected<void, std::string> emit(std::string_view, std::string payload) override {
    bytes += payload.size();
    return {};
  }
  void request_exit(int) override {}
  std::expected<void, std::string> request_restart() override { return {}; }
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  std::expected<std::string, std::string> offer_file_to_page(std::vector<std::uint8_t>) override {
    return std::unexpected(std::string("no page"));
  }
  std::size_t bytes = 0;
};

// Log lines still go to a real file (their cost is part of each event), but
// the file is unlinked as soon as it is open: the hundreds of MB a run writes
// are freed when the process ends, however it ends.
void quiet_logs() {
  static bool done = [] {
    log::set_stdout_enabled(false);
    const auto file = std::filesystem::temp_directory_path() /
                      ("tabrelle-bench-" + std::to_string(::getpid()) + ".log");
    if (log::open_log_file(file, 1'000'000'000)) {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
    return true;
  }();
  (void)done;
}

void BM_TextDeltaEvent(benchmark::State& state) {
  quiet_logs();
  NullPage page;
  auto collector = std::make_shared<agent::TurnCollector>();
  agent::StreamEventHandler handler(page, "tab-1", "3f2a9c1e-0b7d-4c55-9a0e-1d2c3b4a5f60",
                                    collector);
  const std::string piece(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) handler(llm::TextDelta{piece, 0});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextDeltaEvent)->Arg(16)->Arg(256);

void BM_ToolCallEvent(benchmark::State& state) {
  quiet_logs();
  NullPage page;
  Json values = Json::array();
  for (int r = 0; r < state.range(0); ++r) values.push_back({"Revenue", 1200.5, "=B2*1.05", true});
  Json input = {{"sheet", "Sheet1"}, {"top_left", "A1"}, {"values", values}};
  std::size_t n = 0;
  for (auto _ : state) {
    auto collector = std::make_shared<agent::TurnCollector>();
    agent::StreamEventHandler handler(page, "tab-1", "batch", collector);
    std::string id = "toolu_" + std::to_string(n++);
    handler(llm::ToolUse{id, "set_range", input, 1, {}});
    agent::remove_pending_tool_results({id});
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToolCallEvent)->Arg(1)->Arg(100);

void BM_FetchFivePages(benchmark::State& state) {
  quiet_logs();
  httplib::Server server;
  std::string page = "<html><head><title>Quarterly results</title></head><body>";
  for (int i = 0; i < 2000; ++i)
    page += "<p>Revenue grew &amp; margins held in segment " + std::to_string(i) + ".</p>\n";
  page += "</body></html>";
  server.Get(R"(/p/(\d+))", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html; charset=utf-8");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Json urls = Json::array();
  for (int i = 0; i < 5; ++i) urls.push_back(fmt::format("http://127.0.0.1:{}/p/{}", port, i));
#ifdef TABRELLE_TEST_SEAMS
  web::allow_loopback_for_tests(true);
  for (auto _ : state) benchmark::DoNotOptimize(web::handle_fetch_web({{"urls", urls}}, "bench"));
  web::allow_loopback_for_tests(false);
#else
  state.SkipWithError("needs a build with TABRELLE_TEST_SEAMS to reach 127.0.0.1");
  for (auto _ : state) {
  }
#endif
  state.counters["page_bytes"] = static_cast<double>(page.size());
  server.stop();
  thread.join();
}
BENCHMARK(BM_FetchFivePages)->Unit(benchmark::kMillisecond);

// Bytes in from the provider to the event handed to the page: the real Claude
// client reads a local stream of `range(0)` text pieces and the agent's stream
// callback relays each one; time per streamed event.
void BM_ClaudeStreamToPage(benchmark::State& state) {
  quiet_logs();
  const int pieces = static_cast<int>(state.range(0));
  std::string stream =
      "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"usage\":"
      "{\"input_tokens\":10,\"output_tokens\":1}}}\n\n"
      "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,"
      "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
  for (int i = 0; i < pieces; ++i) {
    stream +=
        "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
        "\"delta\":{\"type\":\"text_delta\",\"text\":\"Revenue grows 5% a year \"}}\n\n";
  }
  stream +=
      "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":"
      "\"end_turn\"},\"usage\":{\"output_tokens\":99}}\n\n"
      "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
  httplib::Server server;
  server.Post("/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(stream, "text/event-stream");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
#ifdef TABRELLE_TEST_SEAMS
  llm::set_claude_api_base_for_tests(fmt::format("http://127.0.0.1:{}", port));
  NullPage page;
  std::vector<llm::ChatMessage> messages = {
      {"user", Json::array({Json{{"text", "hi"}, {"type", "text"}}})}};
  auto tools = agent::tool_definitions();
  for (auto _ : state) {
    auto collector = std::make_shared<agent::TurnCollector>();
    llm::StreamCallback cb = agent::StreamEventHandler(page, "tab", "batch", collector);
    auto result = llm::stream_claude_messages(cb, messages, tools, "sk-ant-bench", "system", 4096);
    if (!result) state.SkipWithError(result.error().c_str());
  }
  llm::set_claude_api_base_for_tests("");
  state.SetItemsProcessed(state.iterations() * pieces);
#else
  state.SkipWithError("needs a build with TABRELLE_TEST_SEAMS to reach 127.0.0.1");
  for (auto _ : state) {
  }
#endif
  server.stop();
  thread.join();
}
BENCHMARK(BM_ClaudeStreamToPage)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
