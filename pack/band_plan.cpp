#include "pack/band_plan.h"

#include <algorithm>

#include "format/packed_format.h"
#include "format/sampling.h"

namespace quillo {

namespace {

constexpr std::int32_t smallestNarrowFactor = 4;
// The widest band the packer keeps at a factor is sampleRateHz / 2 / factor.
constexpr std::int32_t halfRateHz = sampleRateHz / 2;
constexpr std::int32_t wideBandTopHz = 2000;

}  // namespace

void keptBand(bool narrowBand, std::int32_t centerBin, std::int32_t packFactor, double& lowHz,
              double& highHz) {
  if (!narrowBand || packFactor <= 0) {
    lowHz = 0.0;
    highHz = wideBandTopHz;
    return;
  }
  const double centre = centerBin * binWidthHz;
  const double halfWidth = static_cast<double>(halfRateHz / 2) / packFactor;
  lowHz = std::max(centre - halfWidth, 0.0);
  highHz = std::min(centre + halfWidth, static_cast<double>(halfRateHz));
}

BandPlan planBandPacking(const Band& band) {
  BandPlan result;
  const std::int32_t width = band.highHz - band.lowHz;
  std::int32_t factor = packed::maxNarrowPackFactor;
  while (factor > 1 && factor * width > halfRateHz) factor /= 2;
  if (factor >= smallestNarrowFactor && 2 * band.lowHz >= band.highHz) {
    result.plan.narrowBand = true;
    result.plan.wideFactor = 1;
    // The bin nearest the middle, (low + high) / 2 / 7.8125 Hz, halves rounded up.
    result.plan.centerBin = ((band.lowHz + band.highHz) * fftLength + sampleRateHz) / (2 * sampleRateHz);
    result.plan.packFactor = factor;
  } else if (band.highHz <= wideBandTopHz) {
    result.plan.wideFactor = 2;
    result.plan.packFactor = 2;
  } else {
    result.plan.refused = true;
    result.refusal = "band " + std::to_string(band.lowHz) + "-" + std::to_string(band.highHz) +
                     " Hz reaches above 2000 Hz and is too wide for narrow band (at most 1000 Hz wide there), cannot pack";
    return result;
  }
  keptBand(result.plan.narrowBand, result.plan.centerBin, result.plan.packFactor,
           result.keptLowHz, result.keptHighHz);
  if (!result.plan.narrowBand) {
    result.keptLowHz = band.lowHz;
    result.keptHighHz = band.highHz;
  }
  return result;
}

}  // namespace quillo
