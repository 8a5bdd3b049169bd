// The two packers over a recording in memory, reported per 1024 source samples: the
// narrow-band mixing and triangular filter at several factors, and the wide-band
// decimator. The argument after the factor is the kernel table (0 plain, 1 AVX2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "bench/bench_support.h"
#include "kernels/twiddle_table.h"
#include "io/memory_file_system.h"
#include "pack/narrow_band_packer.h"
#include "pack/wide_band_decimator.h"

namespace quillo {
namespace {

constexpr std::int64_t blocks = 4096;  // about nine minutes at 8000 samples per second

// A keyed 700 Hz carrier with a little noise.
std::shared_ptr<MemoryFile> recording() {
  auto file = makeMemoryFile();
  file->bytes.resize(static_cast<std::size_t>(blocks) * 1024);
  std::uint32_t state = 777;
  for (std::size_t j = 0; j < file->bytes.size(); ++j) {
    state = state * 1664525u + 1013904223u;
    const double noise = static_cast<double>(state >> 24) / 32.0 - 4.0;
    const double key = (j / 4000) % 3 == 0 ? 0.0 : 1.0;
    const double value =
        key * 90.0 * std::sin(2.0 * std::numbers::pi * 700.0 * static_cast<double>(j) / 8000.0);
    file->bytes[j] = static_cast<std::uint8_t>(std::lround(value + noise) + 128);
  }
  return file;
}


void perBlock(benchmark::State& state) {
  state.counters["perBlock"] = benchmark::Counter(
      static_cast<double>(blocks),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(state.iterations() * blocks * 1024);
}

// Arguments: the pack factor, the kernel table.
void BM_PackNarrowBand(benchmark::State& state) {
  const Kernels* kernels = benchmarkKernels(state, state.range(1));
  if (kernels == nullptr) return;
  const auto k = static_cast<std::int32_t>(state.range(0));
  const auto source = recording();
  const auto count = static_cast<std::int32_t>(source->bytes.size());
  TwiddleTable twiddles;
  buildTwiddleTable(twiddles);
  for (auto _ : state) {
    auto packed = makeMemoryFile();
    packed->bytes.reserve(static_cast<std::size_t>(2 * (count / k) + 16));
    ByteStream wavUnit(makeMemoryDevice(source), "BENCH.WAV");
    ByteStream packedUnit(makeMemoryDevice(packed), "BENCH.QLO");
    bool ok = packNarrowBand(wavUnit, packedUnit, count, 90, k, twiddles, *kernels);
    benchmark::DoNotOptimize(ok);
  }
  perBlock(state);
}
BENCHMARK(BM_PackNarrowBand)->ArgsProduct({{4, 32, 128}, {0, 1}})->Unit(benchmark::kMillisecond);

// Argument: the kernel table.
void BM_DecimateByTwo(benchmark::State& state) {
  const Kernels* kernels = benchmarkKernels(state, state.range(0));
  if (kernels == nullptr) return;
  const auto source = recording();
  const auto count = static_cast<std::int32_t>(source->bytes.size());
  PackEvents quiet;
  for (auto _ : state) {
    auto packed = makeMemoryFile();
    packed->bytes.reserve(static_cast<std::size_t>(count / 2 + 16));
    ByteStream wavUnit(makeMemoryDevice(source), "BENCH.WAV");
    ByteStream packedUnit(makeMemoryDevice(packed), "BENCH.QLO");
    bool ok = decimateByTwo(quiet, wavUnit, packedUnit, count, *kernels);
    benchmark::DoNotOptimize(ok);
  }
  perBlock(state);
}
BENCHMARK(BM_DecimateByTwo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillo
