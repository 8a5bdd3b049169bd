// The two unpackers over a packed body in memory, reported per output sample: the
// narrow-band unpacker for several pack factors and carriers, the wide-band expander.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "io/memory_file_system.h"
#include "unpack/narrow_band_unpacker.h"
#include "unpack/wide_band_expander.h"

namespace quillo {
namespace {

constexpr std::int32_t kSampleCount = 1 << 22;  // about 8.7 minutes at 8000 per second

// Stored bytes of a slowly wandering signal, as a packer leaves them.
std::vector<std::uint8_t> storedBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t state = 2463534242u;
  std::int32_t level = 128;
  for (std::uint8_t& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    level += static_cast<std::int32_t>(state % 41) - 20;
    level = level < 0 ? 0 : (level > 255 ? 255 : level);
    b = static_cast<std::uint8_t>(level);
  }
  return bytes;
}

void perSample(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kSampleCount);
}

// Arguments: pack factor, carrier bin, kernel table (0 plain, 1 AVX2).
void BM_UnpackNarrowBand(benchmark::State& state) {
  const auto packFactor = static_cast<std::int32_t>(state.range(0));
  const auto centerBin = static_cast<std::int32_t>(state.range(1));
  const Kernels* kernels = benchmarkKernels(state, state.range(2));
  if (kernels == nullptr) return;
  auto packed = makeMemoryFile(storedBytes(2 * static_cast<std::size_t>(kSampleCount / packFactor + 1)));
  TwiddleTable twiddles;
  buildTwiddleTable(twiddles);
  for (auto _ : state) {
    auto result = makeMemoryFile();
    result->bytes.reserve(kSampleCount);
    ByteStream packedUnit(makeMemoryDevice(packed), "BENCH.QLO");
    ByteStream wavUnit(makeMemoryDevice(result), "BENCH.WAV");
    bool ok = unpackNarrowBand(packedUnit, wavUnit, kSampleCount, centerBin, packFactor,
                               twiddles, *kernels);
    benchmark::DoNotOptimize(ok);
  }
  perSample(state);
}
BENCHMARK(BM_UnpackNarrowBand)
    ->ArgNames({"P", "bin", "kernels"})
    ->ArgsProduct({{4, 8, 32, 128, 1365}, {90}, {0, 1}})
    ->Args({32, 0, 1})
    ->Unit(benchmark::kMillisecond);

// Argument: kernel table (0 plain, 1 AVX2).
void BM_ExpandWideBand(benchmark::State& state) {
  const Kernels* kernels = benchmarkKernels(state, state.range(0));
  if (kernels == nullptr) return;
  auto packed = makeMemoryFile(storedBytes(kSampleCount / 2 + 8));
  for (auto _ : state) {
    auto result = makeMemoryFile();
    result->bytes.reserve(kSampleCount);
    ByteStream packedUnit(makeMemoryDevice(packed), "BENCH.QLO");
    ByteStream wavUnit(makeMemoryDevice(result), "BENCH.WAV");
    bool ok = expandWideBand(packedUnit, wavUnit, kSampleCount, *kernels);
    benchmark::DoNotOptimize(ok);
  }
  perSample(state);
}
BENCHMARK(BM_ExpandWideBand)->ArgName("kernels")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillo
