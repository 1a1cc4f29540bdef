// Dispatcher argument extraction and name matching on the calling thread.
#include <benchmark/benchmark.h>

#include "main/command_args.h"
#include "main/command_table.h"

namespace {

using namespace tabrelle;

void BM_FindCommand(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_command("spreadsheet_session_add_tokens"));
    benchmark::DoNotOptimize(find_command("openai_codex_status"));
    benchmark::DoNotOptimize(find_command("no_such_command"));
  }
}
BENCHMARK(BM_FindCommand);

void BM_ExtractAddTokens(benchmark::State& state) {
  const CommandSpec* spec = find_command("spreadsheet_session_add_tokens");
  const CommandPayload payload = Json::parse(
      R"({"sessionId": "3f1c2a9e-3a55-4a8e-9a7e-1b2c3d4e5f60", "input": 12345, "output": 678,
          "cacheRead": 90000, "cacheCreation": 1200})");
  for (auto _ : state) benchmark::DoNotOptimize(extract_args(spec->name, spec->args, payload));
}
BENCHMARK(BM_ExtractAddTokens);

void BM_ExtractWriteWorkbook1MiB(benchmark::State& state) {
  const CommandSpec* spec = find_command("write_workbook_file");
  const CommandPayload payload =
      Json{{"path", "/home/user/Book1.xlsx"}, {"bytesB64", std::string(1 << 20, 'A')}};
  for (auto _ : state) benchmark::DoNotOptimize(extract_args(spec->name, spec->args, payload));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ExtractWriteWorkbook1MiB)->Unit(benchmark::kMicrosecond);

void BM_ExtractRefusal(benchmark::State& state) {
  const CommandSpec* spec = find_command("spreadsheet_session_add_tokens");
  const CommandPayload payload = Json::parse(R"({"sessionId": "s", "input": 1.5})");
  for (auto _ : state) benchmark::DoNotOptimize(extract_args(spec->name, spec->args, payload));
}
BENCHMARK(BM_ExtractRefusal);

}  // namespace

BENCHMARK_MAIN();
