// Speed of the footer's CRC-32 and of the whole integrity check, per byte of a packed
// file; run by hand, never by the tests.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "format/crc32.h"
#include "format/integrity.h"

namespace {

std::vector<std::uint8_t> bytes(std::size_t size) {
  std::vector<std::uint8_t> b(size);
  std::uint32_t state = 2463534242u;
  for (auto& x : b) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    x = static_cast<std::uint8_t>(state);
  }
  return b;
}

void Crc32(benchmark::State& state) {
  const std::vector<std::uint8_t> data = bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(quillo::crc32(data.data(), data.size()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Crc32)->Arg(4096)->Arg(1 << 20);

// A wide-band file of an hour's recording (14.4 MB) checked as it streams in.
void IntegrityCheck(benchmark::State& state) {
  std::vector<std::uint8_t> file = bytes(64 + 14400000 + 9);
  file[0] = 0x00;
  file[1] = 0xBA;
  file[2] = 0xB6;
  file[3] = 0x01;  // 28 800 000 samples
  file[62] = 'W';
  file[63] = '2';
  for (auto _ : state) {
    const quillo::IntegrityReport r = quillo::checkIntegrity(file.data(), file.size());
    benchmark::DoNotOptimize(r.verdict);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(IntegrityCheck)->Unit(benchmark::kMillisecond);

}  // namespace
