#include "pack/band_plan.h"

#include <algorithm>
#include <cmath>

#include "format/packed_format.h"
#include "format/sampling.h"

namespace quillo {

namespace {

constexpr std::int32_t smallestNarrowFactor = 4;
// The widest band the packer keeps at a factor is sampleRateHz / 2 / factor.
constexpr std::int32_t halfRateHz = sampleRateHz / 2;
constexpr std::int32_t wideBandTopHz = 2000;

// Every value a plan's choice depends on is formed with the series sine (band_filter.h),
// so the choice, and the packed bytes, are the same on every machine.

// The amplitude response of the narrow-band packer's triangle of 2K samples at f Hz:
// the square of a K-sample mean's, sin(pi f K / 8000) / (K sin(pi f / 8000)).
double triangleGain(double hz, std::int32_t factor) {
  const double pi = 3.14159265358979323846;
  const double s = seriesSin(pi * hz / sampleRateHz);
  if (std::fabs(s) < 1e-12) return 1.0;
  const double d = seriesSin(pi * hz * factor / sampleRateHz) / (factor * s);
  return d * d;
}

// The gain of a designed band filter at f Hz, from its integer taps.
double filterGain(const BandFilter& filter, double hz) {
  const double pi = 3.14159265358979323846;
  double sum = filter.taps[0];
  for (std::int32_t k = 1; k <= filter.half; ++k) {
    sum += 2.0 * filter.taps[static_cast<std::size_t>(k)] * seriesCos(2.0 * pi * hz * k / sampleRateHz);
  }
  return std::fabs(sum) / std::ldexp(1.0, filter.shift);
}

// The level, relative to the signal, of the strongest mirror image that packing a band
// at centerBin and factor leaves in a decoder's output. Mixing down by the carrier fc
// moves a signal at f to f - fc and its mirror, the recording's component at -f, to
// -(f + fc); the triangle lets that through at triangleGain(f + fc), and storing a pair
// every K samples folds it to within half the pair rate of zero, to fc + folded in the
// output. There the band-limited output passes it with its filter's gain for the band
// kept (fully inside that band, 70 dB down and more past its transition). Measured for a
// signal in the middle half of the band, where the signal one keeps lies: the band's
// edges carry noise, whose image is noise far below it.
double worstImageGain(const Band& band, std::int32_t centerBin, std::int32_t factor) {
  const double fc = centerBin * binWidthHz;
  const double pairRate = static_cast<double>(sampleRateHz) / factor;
  const double keptHalf = pairRate / 4;
  double keptLow = 0.0, keptHigh = 0.0;
  keptBand(true, centerBin, factor, keptLow, keptHigh);
  const Band kept{static_cast<std::int32_t>(std::floor(keptLow)), static_cast<std::int32_t>(std::ceil(keptHigh))};
  BandFilter output;
  const double middle = (band.lowHz + band.highHz) / 2.0;
  const double quarter = (band.highHz - band.lowHz) / 4.0;
  double worst = 0.0;
  for (double f = middle - quarter; f <= middle + quarter; f += 0.25) {
    double folded = std::fmod(-(f + fc), pairRate);
    if (folded > pairRate / 2) folded -= pairRate;
    if (folded < -pairRate / 2) folded += pairRate;
    if (std::fabs(folded) >= keptHalf + bandTransitionHz) continue;
    double gain = triangleGain(f + fc, factor) / triangleGain(f - fc, factor);
    if (std::fabs(folded) > keptHalf && checkBand(kept) == BandCheck::valid) {
      // In the transition of the output's filter: its own gain there.
      if (output.taps.empty()) output = designBandFilter(kept);
      double at = std::fabs(fc + folded);
      if (at > sampleRateHz / 2) at = sampleRateHz - at;
      gain *= filterGain(output, at);
    }
    worst = std::max(worst, gain);
  }
  return worst;
}

// bandStopDb as an amplitude ratio, 10^(-70 / 20), written out so that no library
// function decides a plan.
constexpr double stopGain = 3.1622776601683794e-4;
static_assert(bandStopDb == 70.0, "stopGain is 10^(-bandStopDb / 20)");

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
  // The carrier: the bin nearest the middle, (low + high) / 2 / 7.8125 Hz, halves rounded
  // up, or the other bin within one bin of the middle. The factor: the largest the width
  // allows, or a smaller one. The first of these whose mirror image stays out of the band
  // kept (largest factor first, nearest bin first) is taken.
  const std::int32_t nearest = ((band.lowHz + band.highHz) * fftLength + sampleRateHz) / (2 * sampleRateHz);
  const double middleBins = (band.lowHz + band.highHz) / 2.0 / binWidthHz;
  const std::int32_t other = middleBins < nearest ? nearest - 1 : nearest + 1;
  double firstGain = 0.0;
  const bool narrowEnough = factor >= smallestNarrowFactor && 2 * band.lowHz >= band.highHz;
  bool narrow = false;
  for (std::int32_t k = factor; narrowEnough && !narrow && k >= smallestNarrowFactor; k /= 2) {
    for (std::int32_t centerBin : {nearest, other}) {
      const double gain = worstImageGain(band, centerBin, k);
      if (k == factor && centerBin == nearest) firstGain = gain;
      if (gain <= stopGain) {
        result.plan.narrowBand = true;
        result.plan.wideFactor = 1;
        result.plan.centerBin = centerBin;
        result.plan.packFactor = k;
        narrow = true;
        break;
      }
    }
  }
  if (narrow) {
  } else if (band.highHz <= wideBandTopHz) {
    result.plan.wideFactor = 2;
    result.plan.packFactor = 2;
  } else {
    result.plan.refused = true;
    result.refusal = narrowEnough ? BandRefusal::mirrorInBand : BandRefusal::tooWide;
    result.widestFactor = factor;
    result.imageDb = firstGain > 0.0 ? 20.0 * std::log10(firstGain) : 0.0;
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
