// Asset table: lookup alone, lookup plus brotli decompression of the largest
// asset, and a route that falls back to the entry document.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "context/asset_table.h"

namespace {

using tabrelle::page_assets;
using namespace tabrelle::context;

const AssetEntry& largest_entry() {
  const auto& entries = page_assets().entries;
  return *std::max_element(
      entries.begin(), entries.end(),
      [](const AssetEntry& a, const AssetEntry& b) { return a.size < b.size; });
}

void BM_FindAsset(benchmark::State& state) {
  const std::string key(largest_entry().key);
  for (auto _ : state) benchmark::DoNotOptimize(find_asset(page_assets(), key));
}
BENCHMARK(BM_FindAsset);

void BM_GetLargestAsset(benchmark::State& state) {
  const AssetEntry& entry = largest_entry();
  const std::string key(entry.key);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto data = get_asset(page_assets(), key);
    bytes = data ? data->size() : 0;
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(key + " " + std::to_string(entry.size) + " -> " + std::to_string(bytes) + " B");
}
BENCHMARK(BM_GetLargestAsset)->Unit(benchmark::kMillisecond);

void BM_ResolveRouteToEntryDocument(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(resolve_asset(page_assets(), "/workspace/tab"));
}
BENCHMARK(BM_ResolveRouteToEntryDocument)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
