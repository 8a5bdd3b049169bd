#include "pack/wide_band_decimator.h"

#include <immintrin.h>

#include <cstddef>

#include "analysis/instruction_set.h"
#include "pack/packed_format.h"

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

// chunkOutputs outputs from the bytes s(0) ... s(2 chunkOutputs), output o smoothing
// s(2o), s(2o + 1), s(2o + 2).
void smoothChunkBaseline(const std::uint8_t* source, std::uint8_t* out) {
  for (std::int32_t o = 0; o < chunkOutputs; ++o) {
    out[o] = smooth(source[2 * o], source[2 * o + 1], source[2 * o + 2]);
  }
}

// Sixteen outputs in 16-bit lanes: the first and middle bytes are the low and high
// bytes of `pairs`, the last ones the low bytes of `nextPairs`, two bytes on.
QUILLO_INLINE_AVX2 __m256i smoothSixteen(const std::uint8_t* at) {
  const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i nextPairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2));
  const __m256i lowByte = _mm256_set1_epi16(0x00FF);
  const __m256i first = _mm256_and_si256(pairs, lowByte);
  const __m256i middle = _mm256_srli_epi16(pairs, 8);
  const __m256i last = _mm256_and_si256(nextPairs, lowByte);
  return _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(first, last), _mm256_add_epi16(middle, middle)), 2);
}

QUILLO_TARGET_AVX2 void smoothChunkAvx2(const std::uint8_t* source, std::uint8_t* out) {
  for (std::int32_t o = 0; o < chunkOutputs; o += 32) {
    const __m256i low = smoothSixteen(source + 2 * o);
    const __m256i high = smoothSixteen(source + 2 * o + 32);
    // packus works within 128-bit halves; the permute puts the four quarters in order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), bytes);
  }
}

}  // namespace

bool decimateByTwo(PackEvents& events, ByteStream& wavUnit, ByteStream& packedUnit,
                   std::int32_t sampleCount) {
  events.wideFactorChosen(2);
  if (!packedUnit.writeNow(&packed::wideFactorTwo, 1)) return false;

  // The first byte is read whatever the count: it starts the first window.
  std::int32_t s1 = wavUnit.takeByte();
  // 64-bit, so that counting one past a sampleCount of 2^31 - 1 cannot overflow.
  std::int64_t consumed = 1;

  // Whole chunks while 2 chunkOutputs bytes remain: byte 0 of `source` is the last one
  // of the chunk before, and 32 bytes of room follow for the vector loads.
  void (*smoothChunk)(const std::uint8_t*, std::uint8_t*) =
      activeInstructionSet() == InstructionSet::avx2 ? smoothChunkAvx2 : smoothChunkBaseline;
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
    smoothChunk(source, out);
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
                   ByteStream& packedUnit, std::int32_t sampleCount) {
  events.wideFactorChosen(factor);
  events.wideFallBack(factor);
  return decimateByTwo(events, wavUnit, packedUnit, sampleCount);
}

}  // namespace

bool decimateByThree(PackEvents& events, ByteStream& wavUnit, ByteStream& packedUnit,
                     std::int32_t sampleCount) {
  return fallBackToTwo(3, events, wavUnit, packedUnit, sampleCount);
}

bool decimateByFour(PackEvents& events, ByteStream& wavUnit, ByteStream& packedUnit,
                    std::int32_t sampleCount) {
  return fallBackToTwo(4, events, wavUnit, packedUnit, sampleCount);
}

}  // namespace quillo
