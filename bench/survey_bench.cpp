// The survey over a recording in memory, reported per 1024-sample block: reading,
// the transform, the power spectra and, once per run, the passband search.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "bench/bench_support.h"
#include "analysis/spectrum_survey.h"
#include "io/memory_file_system.h"

namespace quillo {
namespace {

// A 1000 Hz tone with a little noise, `blocks` blocks long.
std::vector<std::uint8_t> recording(std::int64_t blocks) {
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(blocks) * 1024);
  std::uint32_t state = 12345;
  for (std::size_t j = 0; j < samples.size(); ++j) {
    state = state * 1664525u + 1013904223u;
    double noise = static_cast<double>(state >> 24) / 64.0 - 2.0;
    double value = 100.0 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) / 8.0) + noise;
    samples[j] = static_cast<std::uint8_t>(std::lround(value) + 128);
  }
  return samples;
}

// Arguments: the number of blocks, the kernel table (0 plain, 1 AVX2).
void BM_SurveyPerBlock(benchmark::State& state) {
  const Kernels* kernels = benchmarkKernels(state, state.range(1));
  if (kernels == nullptr) return;
  const std::int64_t blocks = state.range(0);
  auto file = makeMemoryFile(recording(blocks));
  SurveyEvents quiet;
  const TwiddleTable twiddles = builtTwiddleTable();

  for (auto _ : state) {
    ByteStream wavUnit(makeMemoryDevice(file), "BENCH.WAV");
    SurveyReport report;
    SurveyOutcome outcome = surveySource(wavUnit, quiet, twiddles, *kernels, report);
    benchmark::DoNotOptimize(outcome);
    benchmark::DoNotOptimize(report);
  }
  // Time and throughput per block of 1024 samples.
  state.counters["perBlock"] = benchmark::Counter(
      static_cast<double>(blocks),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * blocks);
  state.SetBytesProcessed(state.iterations() * blocks * 1024);
}
BENCHMARK(BM_SurveyPerBlock)
    ->ArgsProduct({{16, 1024}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillo
