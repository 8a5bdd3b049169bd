// One 1024-point transform of a block of sample values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "analysis/fft.h"
#include "analysis/twiddle_table.h"

namespace quillo {
namespace {

void BM_Fft1024(benchmark::State& state) {
  TwiddleTable table;
  buildTwiddleTable(table);
  SampleBlock input;
  std::mt19937 generator(1);
  for (float& value : input.re)
    value = static_cast<float>(static_cast<int>(generator() % 256) - 128);

  SampleBlock block;
  for (auto _ : state) {
    // A fresh copy each time: transforming the result again would grow it without end.
    block = input;
    Fft1024(block, table);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Fft1024);

void BM_BuildTwiddleTable(benchmark::State& state) {
  TwiddleTable table;
  for (auto _ : state) {
    buildTwiddleTable(table);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_BuildTwiddleTable);

}  // namespace
}  // namespace quillo
