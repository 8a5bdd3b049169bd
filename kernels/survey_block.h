#pragma once

#include <cstdint>

#include "format/sampling.h"

namespace quillo {

// The bins of the survey: the terms 0 ... 511 of the transform, as bins 1 ... 512.
inline constexpr std::int32_t surveyBins = fftLength / 2;
// Bins 1 to 3 are never accumulated.
inline constexpr std::int32_t firstSurveyBin = 4;

// The survey's work on a block besides the transform: the largest step between
// consecutive bytes of the block, at least `maxStep` (the step into its first byte from
// the block before is not examined); and the power of term n - 1 added to powerSum[n]
// and raising powerPeak[n], for bins n = 4 ... 512.
std::int32_t largestStep(const std::uint8_t* bytes, std::int32_t maxStep);
void accumulatePowers(const float* power, float* powerSum, float* powerPeak);
// Their AVX2 variants (survey_block_avx2.cpp, x86-64 builds only).
std::int32_t largestStepAvx2(const std::uint8_t* bytes, std::int32_t maxStep);
void accumulatePowersAvx2(const float* power, float* powerSum, float* powerPeak);

}  // namespace quillo
