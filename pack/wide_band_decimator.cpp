#include "pack/wide_band_decimator.h"

#include <cstddef>

#include "format/packed_format.h"

namespace quillo {

namespace {

// Outputs per bulk read: each takes two new source bytes.
constexpr std::int32_t chunkOutputs = 4096;

// [1 2 1] / 4 on the raw offset bytes, truncated: at most 1020 / 4 = 255.
std::uint8_t smooth(std::int32_t s1, std::int32_t s2, std::int32_t s3) {
  return static_cast<std::uint8_t>((s1 + 2 * s2 + s3) / 4);
}

// The decimation one byte at a time from the count `consumed` (first byte in `s1`) to the
// end. `next` yields the source bytes.
template <class NextByte>
bool decimateSteps(std::int32_t s1, std::int64_t consumed, std::int32_t sampleCount, NextByte next,
                   ByteStream& packedUnit) {
  for (;;) {
    if (++consumed > sampleCount) break;
    const std::int32_t s2 = next();
    if (++consumed > sampleCount) {
      // An even count ends on a pair: [1 2] / 3, truncated, still within 0 ... 255.
      if (!packedUnit.put(static_cast<std::uint8_t>((s1 + 2 * s2) / 3))) return false;
      break;
    }
    const std::int32_t s3 = next();
    if (!packedUnit.put(smooth(s1, s2, s3))) return false;
    s1 = s3;
  }
  return true;
}

}  // namespace

bool decimateByTwo(PackEvents& events, ByteStream& wavUnit, ByteStream& packedUnit,
                   std::int32_t sampleCount, const Kernels& kernels) {
  events.wideFactorChosen(2);
  if (!packedUnit.writeNow(&packed::wideFactorTwo, 1)) return false;

  // The first byte is read whatever the count: it starts the first window.
  std::int32_t s1 = wavUnit.takeByte();
  // 64-bit, so that counting one past a sampleCount of 2^31 - 1 cannot overflow.
  std::int64_t consumed = 1;

  // Whole chunks while 2 chunkOutputs bytes remain: byte 0 of `source` is the last one
  // of the chunk before, and room follows for the byte past the end that a kernel may read.
  alignas(32) std::uint8_t source[2 * chunkOutputs + 64] = {};
  alignas(32) std::uint8_t out[chunkOutputs];
  constexpr std::size_t chunkBytes = 2 * chunkOutputs;
  while (sampleCount - consumed >= static_cast<std::int64_t>(chunkBytes)) {
    source[0] = static_cast<std::uint8_t>(s1);
    const std::size_t got = wavUnit.readUpTo(source + 1, chunkBytes);
    if (got < chunkBytes) {
      // The source ended early: the outputs whose bytes came, then the failed read.
      std::size_t taken = 0;
      auto next = [&]() -> std::int32_t {
        if (taken == got) wavUnit.failUncheckedRead();
        return source[1 + taken++];
      };
      return decimateSteps(s1, consumed, sampleCount, next, packedUnit) && packedUnit.flush();
    }
    kernels.smoothPairs(source, chunkOutputs, out);
    consumed += static_cast<std::int64_t>(chunkBytes);
    s1 = source[chunkBytes];
    if (!packedUnit.write(out, sizeof out)) return false;
  }
  if (!decimateSteps(
          s1, consumed, sampleCount, [&] { return std::int32_t{wavUnit.takeByte()}; },
          packedUnit)) {
    return false;
  }
  return packedUnit.flush();
}

namespace {

// Factors 3 and 4 say so, and pack at factor 2: the file always stores '2'.
bool fallBackToTwo(std::int32_t factor, PackEvents& events, ByteStream& wavUnit,
                   ByteStream& packedUnit, std::int32_t sampleCount, const Kernels& kernels) {
  events.wideFactorChosen(factor);
  events.wideFallBack(factor);
  return decimateByTwo(events, wavUnit, packedUnit, sampleCount, kernels);
}

}  // namespace

bool decimateByThree(PackEvents& events, ByteStream& wavUnit, ByteStream& packedUnit,
                     std::int32_t sampleCount, const Kernels& kernels) {
  return fallBackToTwo(3, events, wavUnit, packedUnit, sampleCount, kernels);
}

bool decimateByFour(PackEvents& events, ByteStream& wavUnit, ByteStream& packedUnit,
                    std::int32_t sampleCount, const Kernels& kernels) {
  return fallBackToTwo(4, events, wavUnit, packedUnit, sampleCount, kernels);
}

}  // namespace quillo
