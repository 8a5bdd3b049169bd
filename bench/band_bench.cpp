// The band filter: one filter pass over samples held in memory, per 8000 samples (one
// second of a recording), so an hour costs 3600 times the figure; a --band pack makes
// three such passes (the scan for the peak, the survey, the packing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis/band_filter.h"
#include "kernels/kernel_table.h"
#include "kernels/kernels.h"

namespace {

using Block = void (*)(const std::int32_t*, std::int32_t, const std::int32_t*, std::int32_t, std::int32_t*);

void runSecond(benchmark::State& state, Block block) {
  const quillo::BandFilter filter = quillo::designBandFilter(
      {static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1))});
  const std::int32_t count = 8000;
  std::vector<std::int32_t> in(static_cast<std::size_t>(count + 2 * filter.half));
  std::mt19937 random(3);
  for (auto& v : in) v = static_cast<std::int32_t>(random() % 256) - 128;
  std::vector<std::int32_t> out(static_cast<std::size_t>(count));
  for (auto _ : state) {
    // In blocks of 4096, as the stream runs it.
    for (std::int32_t at = 0; at < count; at += 4096) {
      const std::int32_t n = std::min(4096, count - at);
      block(in.data() + at, n, filter.taps.data(), filter.half, out.data() + at);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
// Args: the band's edges, and the kernel table (0 plain, 1 the fastest this machine runs).
void BM_BandFilterSecond(benchmark::State& state) {
  const auto& tables = quillo::runnableKernels();
  const auto index = static_cast<std::size_t>(state.range(2));
  if (index >= tables.size()) {
    state.SkipWithError("no such kernel table here");
    return;
  }
  state.SetLabel(tables[index]->name);
  runSecond(state, tables[index]->bandFilterBlock);
}
BENCHMARK(BM_BandFilterSecond)->Args({1440, 1620, 0})->Args({300, 2000, 0})->Args({1440, 1620, 1});


void BM_BandDesign(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quillo::designBandFilter({1440, 1620}));
}
BENCHMARK(BM_BandDesign);

}  // namespace
