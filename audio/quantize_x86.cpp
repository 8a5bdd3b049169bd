#include <emmintrin.h>

#include <cstring>

#include "audio/quantize.h"

namespace quillo {

namespace {

// Two samples (the low half of `pair`) as quantizeSample makes them, in the two int32
// lanes of the low half of the result: the same product and sum, the same clamps (maxpd
// and minpd give their second operand unless the first is greater, or smaller: a NaN
// lands at 0 as the comparison does), the same rounding shift and truncation.
inline __m128i quantizeTwo(__m128 pair, __m128d gain) {
  __m128d v = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(pair), gain), _mm_set1_pd(128.0));
  v = _mm_min_pd(_mm_max_pd(v, _mm_setzero_pd()), _mm_set1_pd(255.0));
  const __m128d shift = _mm_set1_pd(quantizeRoundingShift);
  v = _mm_sub_pd(_mm_add_pd(v, shift), shift);
  return _mm_cvttpd_epi32(v);
}

}  // namespace

void quantizeSamples(const float* in, std::size_t n, double gain, std::uint8_t* out) {
  const __m128d g = _mm_set1_pd(gain);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 four = _mm_loadu_ps(in + i);
    const __m128i words =
        _mm_unpacklo_epi64(quantizeTwo(four, g), quantizeTwo(_mm_movehl_ps(four, four), g));
    // Four values of 0 ... 255 in 32 bits, narrowed without saturating anything.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), words);
    const int packed = _mm_cvtsi128_si32(bytes);
    std::memcpy(out + i, &packed, sizeof packed);
  }
  for (; i < n; ++i) out[i] = quantizeSample(in[i], gain);
}

}  // namespace quillo
