// The AVX2 variant of the wide-band smoothing: 32 outputs at a time in 16-bit lanes,
// the same truncated [1 2 1] / 4 as smoothPairs in smooth_pairs.cpp.
#include <immintrin.h>

#include <cstdint>

#include "kernels/target_avx2.h"
#include "kernels/smooth_pairs.h"

namespace quillo {

namespace {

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

}  // namespace

QUILLO_TARGET_AVX2 void smoothPairsAvx2(const std::uint8_t* source, std::int32_t outputs,
                                        std::uint8_t* out) {
  std::int32_t o = 0;
  for (; o + 32 <= outputs; o += 32) {
    const __m256i low = smoothSixteen(source + 2 * o);
    const __m256i high = smoothSixteen(source + 2 * o + 32);
    // packus works within 128-bit halves; the permute puts the four quarters in order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), bytes);
  }
  for (; o < outputs; ++o) {
    out[o] = static_cast<std::uint8_t>((source[2 * o] + 2 * source[2 * o + 1] + source[2 * o + 2]) / 4);
  }
}

}  // namespace quillo
