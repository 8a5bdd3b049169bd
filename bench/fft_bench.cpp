// One 1024-point transform of a block of sample values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string_view>

#include "kernels/fft.h"
#include "bench/bench_support.h"
#include "kernels/twiddle_table.h"

namespace quillo {
namespace {

// The transform of a table's variant: the transform on its own is no entry of the tables.
using Transform = void (*)(SampleBlock&, const TwiddleTable&);
Transform transformOf(const Kernels& kernels) {
#if QUILLO_X86_KERNELS
  if (std::string_view(kernels.name) == "avx2") return Fft1024Avx2;
#endif
  (void)kernels;
  return Fft1024;
}

// Argument: the kernel table (0 plain, 1 AVX2).
void BM_Fft1024(benchmark::State& state) {
  const Kernels* kernels = benchmarkKernels(state, state.range(0));
  if (kernels == nullptr) return;
  const Transform transform = transformOf(*kernels);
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
    transform(block, table);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Fft1024)->Arg(0)->Arg(1);

// The survey's form of the transform: sample bytes in, the powers of terms 0 ... 511 out.
// Argument: the kernel table.
void BM_BlockPowers(benchmark::State& state) {
  const Kernels* kernels = benchmarkKernels(state, state.range(0));
  if (kernels == nullptr) return;
  TwiddleTable table;
  buildTwiddleTable(table);
  std::uint8_t bytes[fftLength];
  std::mt19937 generator(1);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  float power[fftLength / 2];
  for (auto _ : state) {
    kernels->blockPowers(bytes, table, power);
    benchmark::DoNotOptimize(power);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockPowers)->Arg(0)->Arg(1);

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
