#include "analysis/spectrum_survey.h"

#include <array>
#include <cstdlib>

#include "analysis/fft.h"
#include "analysis/wav_source.h"
#include "driver/messages.h"

namespace quillo {

namespace {

constexpr std::int32_t firstSurveyBin = 4;  // bins 1 to 3 are never accumulated
constexpr std::int32_t progressInterval = 10000;
constexpr std::int32_t minimumBlocks = 10;
constexpr std::int32_t samplingRate = 8000;
constexpr std::int32_t silence = 128;
constexpr std::int32_t widestPackablePercent = 25;

// A spectrum indexed by bin number 1 ... 512; entry 0 is unused.
using Spectrum = std::array<float, surveyBins + 1>;

struct Spectra {
  Spectrum powerSum{};
  Spectrum powerPeak{};
};

// A bin as shown in hertz: its number (not number - 1) times the bin spacing, truncated.
std::int64_t binHz(std::int32_t bin) { return bin * samplingRate / fftLength; }

void printProgress(Console& console, std::string_view fileStem, std::int32_t sampleCount) {
  console.printFormatted(formats::progress, {fileStem, std::int64_t{sampleCount}});
}

void processBlock(const std::array<std::uint8_t, fftLength>& bytes, SampleBlock& block,
                  const TwiddleTable& twiddles, Spectra& spectra, std::int32_t& maxStep) {
  for (std::int32_t n = 0; n < fftLength; ++n) {
    block.re[n] = static_cast<float>(bytes[n] - silence);
    block.im[n] = 0.0f;
  }
  // The step into the first byte of a block from the last one of the block before is
  // not examined.
  std::int32_t step = maxStep;
  for (std::int32_t n = 1; n < fftLength; ++n) {
    const std::int32_t d = std::abs(bytes[n] - bytes[n - 1]);
    step = d > step ? d : step;
  }
  maxStep = step;

  Fft1024(block, twiddles);

  // Bin n holds transform term n - 1. The power is formed in double and rounded once.
  for (std::int32_t bin = firstSurveyBin; bin <= surveyBins; ++bin) {
    const double re = block.re[bin - 1];
    const double im = block.im[bin - 1];
    const float power = static_cast<float>(re * re + im * im);
    spectra.powerSum[bin] += power;
    if (power > spectra.powerPeak[bin]) spectra.powerPeak[bin] = power;
  }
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

// True when a bin of first ... last reaches either threshold.
bool strongAnywhere(const Spectra& spectra, std::int32_t first, std::int32_t last, float sumLimit,
                    float peakLimit) {
  for (std::int32_t n = first; n <= last; ++n) {
    if (spectra.powerSum[n] >= sumLimit || spectra.powerPeak[n] >= peakLimit) return true;
  }
  return false;
}

}  // namespace

SurveyOutcome surveySource(Console& console, ByteStream& wavUnit, std::string_view fileStem,
                           std::int32_t& sampleCount, TwiddleTable& twiddles, SurveyResult& result,
                           std::int32_t sampleLimit) {
  Spectra spectra;
  console.printMessage(Msg::singleBlank);
  buildTwiddleTable(twiddles);

  std::array<std::uint8_t, fftLength> bytes{};
  SampleBlock block;
  std::int32_t blockFill = 0;
  std::int32_t blockCount = 0;
  std::int32_t maxStep = 0;

  // Counted in a local, so that the loop keeps it in a register; the shared count is
  // brought up to date wherever the loop ends.
  std::int32_t count = sampleCount;
  std::uint8_t byte = 0;
  while (readSourceByte(wavUnit, byte)) {
    // The count is stored as a signed 32-bit value: one byte more cannot be packed.
    if (count >= sampleLimit) {
      sampleCount = count;
      return SurveyOutcome::tooLarge;
    }
    bytes[blockFill++] = byte;
    ++count;
    if (blockFill == fftLength) {
      ++blockCount;
      processBlock(bytes, block, twiddles, spectra, maxStep);
      blockFill = 0;
    }
    if (count % progressInterval == 0) printProgress(console, fileStem, count);
  }
  sampleCount = count;

  // The bytes of an unfinished last block stay counted but are never analysed.
  printProgress(console, fileStem, sampleCount);
  if (blockCount < minimumBlocks) return SurveyOutcome::tooSmall;
  console.printFormatted(formats::maxDifference, {std::int64_t{maxStep}});

  const Maxima maxima = findMaxima(spectra);
  // Without any power there is no bin to search from.
  if (maxima.sumMax == 0.0f) return SurveyOutcome::noSignal;
  const Spectrum& powerSum = spectra.powerSum;
  const Spectrum& powerPeak = spectra.powerPeak;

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

  // Outside the passband, edge bins included, 1/20 of either maximum is too much. With
  // the upper edge at 512 the upper range is skipped, and the lower range keeps 1/100.
  if (passbandHighBin != surveyBins) {
    sumLimit = maxima.sumMax / 20.0f;
    peakLimit = maxima.peakMax / 20.0f;
    if (strongAnywhere(spectra, passbandHighBin, surveyBins, sumLimit, peakLimit)) {
      return SurveyOutcome::strongSignalOutside;
    }
  }
  if (passbandLowBin > firstSurveyBin &&
      strongAnywhere(spectra, firstSurveyBin, passbandLowBin, sumLimit, peakLimit)) {
    return SurveyOutcome::strongSignalOutside;
  }

  // The edge distance in percent of 512 bins, halves rounded up.
  const std::int32_t bandwidthPercent =
      ((passbandHighBin - passbandLowBin) * 100 + surveyBins / 2) / surveyBins;

  console.printFormatted(formats::analysis,
                         {std::int64_t{samplingRate}, binHz(passbandLowBin), binHz(passbandHighBin),
                          binHz(maxima.peakBin), binHz(maxima.rmsBin)});
  console.printFormatted(formats::bandwidth, {std::int64_t{bandwidthPercent}});

  result.passbandLowBin = passbandLowBin;
  result.passbandHighBin = passbandHighBin;
  result.peakBin = maxima.peakBin;
  result.rmsBin = maxima.rmsBin;
  result.bandwidthPercent = bandwidthPercent;
  if (bandwidthPercent > widestPackablePercent) return SurveyOutcome::bandwidthTooLarge;
  return SurveyOutcome::packable;
}

}  // namespace quillo
