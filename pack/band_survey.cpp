/*
 * Judges one band of a recording in a single read and prepares the second. surveyBand reads the
 * source through a scanning device, so whole-recording survey and band scan share one pass, then
 * sets a verdict. bandPassed takes that scan for the second pass, so surveyBand must run first.
 */
#include "pack/band_survey.h"

#include <cmath>
#include <utility>

#include "format/sampling.h"

namespace quillo {

double roundingRmsSteps(const Band& band) {
  // A 1000 Hz band gives sqrt(1/12 x 1000/4000), about 0.144 steps.
  return std::sqrt((1.0 / 12.0) * (band.highHz - band.lowHz) / (sampleRateHz / 2.0));
}

BandSurvey surveyBand(ByteStream& source, const BandFilter& filter, SurveyEvents& events,
                      const TwiddleTable& twiddles, const Kernels& kernels) {
  BandSurvey b;
  b.band = filter.band;
  {
    auto device = std::make_unique<BandScanningSource>(source, filter, kernels.bandFilterBlock);
    // The stream takes ownership of the device, so this pointer is valid only inside the block and
    // the scan is fetched before it closes.
    BandScanningSource* tee = device.get();
    ByteStream teed(std::move(device), source.name());
    b.whole = surveyRecording(teed, events, twiddles, kernels);
    b.scan = tee->scan();
  }
  if (b.whole.spectraMade()) b.signals = findSignals(b.whole.report);
  b.plan = planBandPacking(filter.band);
  // The first match wins: a refused survey hides the plan's refusal, which hides a weak band.
  if (!b.whole.headerRead || !b.whole.spectraMade()) {
    b.verdict = BandVerdict::surveyRefused;
  } else if (b.plan.plan.refused) {
    b.verdict = b.plan.refusal == BandRefusal::mirrorInBand ? BandVerdict::mirrorInBand : BandVerdict::tooWide;
  } else if (b.scan.rmsSteps() < 2.0 * roundingRmsSteps(filter.band)) {
    b.verdict = BandVerdict::tooWeak;
  } else {
    b.verdict = BandVerdict::packable;
  }
  return b;
}

KeptBand wholeHertzBand(double lowHz, double highHz) {
  // Rounds outward: 664.0625 ... 914.0625 Hz becomes 664 ... 915.
  return KeptBand{static_cast<std::uint32_t>(std::floor(lowHz)), static_cast<std::uint32_t>(std::ceil(highHz))};
}

KeptBand keptBandOf(const BandPlan& plan) { return wholeHertzBand(plan.keptLowHz, plan.keptHighHz); }

KeptBand keptBandOf(const PackPlan& plan) {
  double low = 0.0, high = 0.0;
  keptBand(plan.narrowBand, plan.centerBin, plan.packFactor, low, high);
  return wholeHertzBand(low, high);
}

std::unique_ptr<ByteDevice> bandPassed(ByteStream source, const BandFilter& filter, const BandSurvey& surveyed,
                                       BandFilterKernel kernel) {
  return std::make_unique<BandPassedSource>(std::move(source), filter, surveyed.scan, kernel);
}

}  // namespace quillo
