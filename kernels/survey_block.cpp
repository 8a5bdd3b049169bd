/*
 * Folds one block at a time into a running maximum, sums and peaks that the caller holds.
 */
#include "kernels/survey_block.h"

#include <cstdlib>

#include "format/sampling.h"

namespace quillo {

std::int32_t largestStep(const std::uint8_t* bytes, std::int32_t maxStep) {
  for (std::int32_t n = 1; n < fftLength; ++n) {
    // The bytes promote to int, so 3 - 250 gives a step of 247, not a wrapped 9.
    const std::int32_t d = std::abs(bytes[n] - bytes[n - 1]);
    maxStep = d > maxStep ? d : maxStep;
  }
  return maxStep;
}

void accumulatePowers(const float* power, float* powerSum, float* powerPeak) {
  for (std::int32_t bin = firstSurveyBin; bin <= surveyBins; ++bin) {
    const float p = power[bin - 1];
    powerSum[bin] += p;
    // A NaN power fails this test and leaves the peak as it was.
    if (p > powerPeak[bin]) powerPeak[bin] = p;
  }
}

}  // namespace quillo
