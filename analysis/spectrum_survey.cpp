#include "analysis/spectrum_survey.h"

#include <algorithm>
#include <array>

#include "analysis/survey_blocks.h"
#include "analysis/wav_source.h"

namespace quillo {

namespace {

constexpr std::int32_t progressInterval = surveyProgressInterval;
constexpr std::int32_t minimumBlocks = 10;
constexpr std::int32_t widestPackablePercent = 25;

// The two spectra live in the report; the block routines see them as one pair.
struct Spectra {
  Spectrum& powerSum;
  Spectrum& powerPeak;
};

// One block: the samples enter the transform as they are (no window, no mean removed
// beyond the offset of 128), and bins 4 ... 512 take its power.
void processBlock(const std::uint8_t* bytes, const TwiddleTable& twiddles, Spectra& spectra,
                  std::int32_t& maxStep, SurveyEvents& events, const Kernels& kernels) {
  maxStep = kernels.largestStep(bytes, maxStep);
  float power[surveyBins];
  kernels.blockPowers(bytes, twiddles, power);
  events.blockPowers(power);
  kernels.accumulatePowers(power, spectra.powerSum.data(), spectra.powerPeak.data());
}

struct Maxima {
  float sumMax = 0.0f;
  std::int32_t rmsBin = 0;
  float peakMax = 0.0f;
  std::int32_t peakBin = 0;
};

// Strict comparisons, so that among equal values the lowest bin wins.
Maxima findMaxima(const Spectra& spectra) {
  Maxima found;
  for (std::int32_t n = firstSurveyBin; n <= surveyBins; ++n) {
    if (spectra.powerSum[n] > found.sumMax) {
      found.sumMax = spectra.powerSum[n];
      found.rmsBin = n;
    }
    if (spectra.powerPeak[n] > found.peakMax) {
      found.peakMax = spectra.powerPeak[n];
      found.peakBin = n;
    }
  }
  return found;
}

// The first bin of first ... last that reaches either threshold, or 0 when none does.
std::int32_t firstStrongBin(const Spectra& spectra, std::int32_t first, std::int32_t last,
                            float sumLimit, float peakLimit) {
  for (std::int32_t n = first; n <= last; ++n) {
    if (spectra.powerSum[n] >= sumLimit || spectra.powerPeak[n] >= peakLimit) return n;
  }
  return 0;
}

}  // namespace

BlocksRead readBlocks(ByteStream& wavUnit, SurveyEvents& events, const TwiddleTable& twiddles,
                      const Kernels& kernels, SurveyReport& report, std::int32_t sampleLimit) {
  Spectra spectra{report.powerSum, report.powerPeak};
  std::array<std::uint8_t, fftLength> bytes{};
  std::int32_t blockFill = 0;
  std::int32_t blockCount = 0;
  std::int32_t maxStep = 0;
  std::int32_t count = 0;
  bool tooLarge = false;
  for (;;) {
    // The count is stored as a signed 32-bit value: one byte more cannot be packed.
    if (count >= sampleLimit) {
      std::uint8_t extra = 0;
      tooLarge = readSourceByte(wavUnit, extra);
      break;
    }
    const std::int32_t want = std::min(
        {fftLength - blockFill, progressInterval - count % progressInterval, sampleLimit - count});
    // A whole block that the stream holds already is analysed where it lies.
    if (want == fftLength) {
      if (const std::uint8_t* block = wavUnit.borrow(fftLength)) {
        count += fftLength;
        ++blockCount;
        processBlock(block, twiddles, spectra, maxStep, events, kernels);
        if (count % progressInterval == 0) events.progress(count);
        continue;
      }
    }
    const auto got = static_cast<std::int32_t>(
        wavUnit.readUpTo(bytes.data() + blockFill, static_cast<std::size_t>(want)));
    blockFill += got;
    count += got;
    if (blockFill == fftLength) {
      ++blockCount;
      processBlock(bytes.data(), twiddles, spectra, maxStep, events, kernels);
      blockFill = 0;
    }
    // The end of the data or a read error: both simply end the samples.
    if (got < want) break;
    if (count % progressInterval == 0) events.progress(count);
  }
  report.sampleCount = count;
  report.blockCount = blockCount;
  return {tooLarge, maxStep};
}

namespace {

// The passband and its outcome, from spectra with power in them.
SurveyOutcome findPassband(const Spectra& spectra, const Maxima& maxima, SurveyReport& report) {
  const Spectrum& powerSum = report.powerSum;
  const Spectrum& powerPeak = report.powerPeak;

  // The core: the first bin outward from rmsBin on each side below 1/40 of the largest sum.
  const float coreLimit = maxima.sumMax / 40.0f;
  std::int32_t coreHighBin = maxima.rmsBin;
  while (coreHighBin != surveyBins) {
    ++coreHighBin;
    if (powerSum[coreHighBin] < coreLimit) break;
  }
  std::int32_t coreLowBin = maxima.rmsBin;
  while (coreLowBin != 1) {
    --coreLowBin;
    if (powerSum[coreLowBin] < coreLimit) break;
  }

  // Each edge: the outermost bin within edgeMargin beyond its core limit at which either
  // spectrum reaches 1/100 of its maximum, else the core limit itself.
  float sumLimit = maxima.sumMax / 100.0f;
  float peakLimit = maxima.peakMax / 100.0f;
  const std::int32_t edgeMargin = (coreHighBin - coreLowBin) / 4;
  std::int32_t passbandHighBin = coreHighBin + edgeMargin;
  if (passbandHighBin > surveyBins) passbandHighBin = surveyBins;
  std::int32_t passbandLowBin = coreLowBin - edgeMargin;
  if (passbandLowBin < 1) passbandLowBin = 1;
  while (passbandLowBin != coreLowBin && powerSum[passbandLowBin] < sumLimit &&
         powerPeak[passbandLowBin] < peakLimit) {
    ++passbandLowBin;
  }
  while (passbandHighBin != coreHighBin && powerSum[passbandHighBin] < sumLimit &&
         powerPeak[passbandHighBin] < peakLimit) {
    --passbandHighBin;
  }

  // The edge distance in percent of 512 bins, halves rounded up.
  const std::int32_t bandwidthPercent =
      ((passbandHighBin - passbandLowBin) * 100 + surveyBins / 2) / surveyBins;
  report.band.passbandLowBin = passbandLowBin;
  report.band.passbandHighBin = passbandHighBin;
  report.band.peakBin = maxima.peakBin;
  report.band.rmsBin = maxima.rmsBin;
  report.band.bandwidthPercent = bandwidthPercent;

  // Outside the passband, edge bins included, 1/20 of either maximum is too much. With
  // the upper edge at 512 the upper range is skipped, and the lower range keeps 1/100.
  if (passbandHighBin != surveyBins) {
    sumLimit = maxima.sumMax / 20.0f;
    peakLimit = maxima.peakMax / 20.0f;
    report.crossingBin = firstStrongBin(spectra, passbandHighBin, surveyBins, sumLimit, peakLimit);
    if (report.crossingBin != 0) return SurveyOutcome::strongSignalOutside;
  }
  if (passbandLowBin > firstSurveyBin) {
    report.crossingBin = firstStrongBin(spectra, firstSurveyBin, passbandLowBin, sumLimit, peakLimit);
    if (report.crossingBin != 0) return SurveyOutcome::strongSignalOutside;
  }

  if (bandwidthPercent > widestPackablePercent) return SurveyOutcome::bandwidthTooLarge;
  return SurveyOutcome::packable;
}

}  // namespace

SurveyOutcome surveySource(ByteStream& wavUnit, SurveyEvents& events, const TwiddleTable& twiddles,
                           const Kernels& kernels, SurveyReport& report,
                           std::int32_t sampleLimit, std::int32_t jobs) {
  report = SurveyReport{};
#if QUILLO_THREADS
  const BlocksRead read =
      jobs > 1 ? readBlocksOnThreads(wavUnit, events, twiddles, kernels, report, sampleLimit, jobs)
               : readBlocks(wavUnit, events, twiddles, kernels, report, sampleLimit);
#else
  (void)jobs;
  const BlocksRead read = readBlocks(wavUnit, events, twiddles, kernels, report, sampleLimit);
#endif
  if (read.tooLarge) return SurveyOutcome::tooLarge;
  // The bytes of an unfinished last block stay counted but are never analysed.
  events.progress(report.sampleCount);
  if (report.blockCount < minimumBlocks) return SurveyOutcome::tooSmall;
  report.maxStep = read.maxStep;

  const Spectra spectra{report.powerSum, report.powerPeak};
  const Maxima maxima = findMaxima(spectra);
  report.sumMax = maxima.sumMax;
  report.peakMax = maxima.peakMax;
  // Without any power there is no bin to search from.
  if (maxima.sumMax == 0.0f) return SurveyOutcome::noSignal;
  return findPassband(spectra, maxima, report);
}

}  // namespace quillo
