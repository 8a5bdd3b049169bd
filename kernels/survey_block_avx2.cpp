// The AVX2 variant of the survey's work per block: the largest step 32 byte pairs at a
// time, and the spectra eight bins at a time, with the results of the plain loops in
// survey_block.cpp.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "format/sampling.h"
#include "kernels/survey_block.h"
#include "kernels/target_avx2.h"

namespace quillo {

QUILLO_TARGET_AVX2 std::int32_t largestStepAvx2(const std::uint8_t* bytes, std::int32_t maxStep) {
  // |b(n) - b(n - 1)| for n = 1 ... 1023, 32 at a time; the last run starts at 992 and
  // overlaps the one before, which a maximum does not mind.
  __m256i steps = _mm256_setzero_si256();
  for (std::int32_t n = 1;; n = std::min(n + 32, fftLength - 32)) {
    const __m256i later = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + n));
    const __m256i earlier = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + n - 1));
    steps = _mm256_max_epu8(
        steps, _mm256_sub_epi8(_mm256_max_epu8(later, earlier), _mm256_min_epu8(later, earlier)));
    if (n == fftLength - 32) break;
  }
  __m128i half = _mm_max_epu8(_mm256_castsi256_si128(steps), _mm256_extracti128_si256(steps, 1));
  half = _mm_max_epu8(half, _mm_srli_si128(half, 8));
  half = _mm_max_epu8(half, _mm_srli_si128(half, 4));
  half = _mm_max_epu8(half, _mm_srli_si128(half, 2));
  half = _mm_max_epu8(half, _mm_srli_si128(half, 1));
  const std::int32_t step = _mm_cvtsi128_si32(half) & 0xFF;
  return step > maxStep ? step : maxStep;
}

QUILLO_TARGET_AVX2 void accumulatePowersAvx2(const float* power, float* powerSum,
                                             float* powerPeak) {
  // Bins 4 ... 507 eight at a time, the last five one by one.
  constexpr std::int32_t vectorEnd = firstSurveyBin + 8 * ((surveyBins - firstSurveyBin) / 8);
  for (std::int32_t bin = firstSurveyBin; bin < vectorEnd; bin += 8) {
    const __m256 p = _mm256_loadu_ps(power + bin - 1);
    float* sum = powerSum + bin;
    float* peak = powerPeak + bin;
    _mm256_storeu_ps(sum, _mm256_add_ps(_mm256_loadu_ps(sum), p));
    // max(p, peak) is p where p > peak, else peak: the plain test.
    _mm256_storeu_ps(peak, _mm256_max_ps(p, _mm256_loadu_ps(peak)));
  }
  for (std::int32_t bin = vectorEnd; bin <= surveyBins; ++bin) {
    const float p = power[bin - 1];
    powerSum[bin] += p;
    if (p > powerPeak[bin]) powerPeak[bin] = p;
  }
}

}  // namespace quillo
