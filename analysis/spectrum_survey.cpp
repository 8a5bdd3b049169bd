#include "analysis/spectrum_survey.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "analysis/fft.h"
#include "analysis/instruction_set.h"
#include "analysis/wav_source.h"

namespace quillo {

namespace {

constexpr std::int32_t firstSurveyBin = 4;  // bins 1 to 3 are never accumulated
constexpr std::int32_t progressInterval = 10000;
constexpr std::int32_t minimumBlocks = 10;
constexpr std::int32_t widestPackablePercent = 25;

// The two spectra live in the report; the block routines see them as one pair.
struct Spectra {
  Spectrum& powerSum;
  Spectrum& powerPeak;
};

// The largest step between consecutive bytes of a block, at least `maxStep`. The step
// into the first byte from the last one of the block before is not examined.
std::int32_t largestStep(const std::uint8_t* bytes, std::int32_t maxStep) {
  for (std::int32_t n = 1; n < fftLength; ++n) {
    const std::int32_t d = std::abs(bytes[n] - bytes[n - 1]);
    maxStep = d > maxStep ? d : maxStep;
  }
  return maxStep;
}

// Bin n holds the power of transform term n - 1.
void accumulatePower(const float* power, std::int32_t firstBin, Spectra& spectra) {
  for (std::int32_t bin = firstBin; bin <= surveyBins; ++bin) {
    const float p = power[bin - 1];
    spectra.powerSum[bin] += p;
    if (p > spectra.powerPeak[bin]) spectra.powerPeak[bin] = p;
  }
}

// One block: the samples enter the transform as they are (no window, no mean removed
// beyond the offset of 128), and bins 4 ... 512 take its power.
void processBlockBaseline(const std::uint8_t* bytes, const TwiddleTable& twiddles, Spectra& spectra,
                          std::int32_t& maxStep, SurveyEvents& events) {
  maxStep = largestStep(bytes, maxStep);
  alignas(32) float power[surveyBins];
  blockPowers(bytes, twiddles, power);
  events.blockPowers(power);
  accumulatePower(power, firstSurveyBin, spectra);
}

QUILLO_TARGET_AVX2 void processBlockAvx2(const std::uint8_t* bytes, const TwiddleTable& twiddles,
                                         Spectra& spectra, std::int32_t& maxStep,
                                         SurveyEvents& events) {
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
  maxStep = step > maxStep ? step : maxStep;

  alignas(32) float power[surveyBins];
  blockPowers(bytes, twiddles, power);
  events.blockPowers(power);

  // Bins 4 ... 507 eight at a time, the last five one by one.
  constexpr std::int32_t vectorEnd = firstSurveyBin + 8 * ((surveyBins - firstSurveyBin) / 8);
  for (std::int32_t bin = firstSurveyBin; bin < vectorEnd; bin += 8) {
    const __m256 p = _mm256_loadu_ps(power + bin - 1);
    float* sum = spectra.powerSum.data() + bin;
    float* peak = spectra.powerPeak.data() + bin;
    _mm256_storeu_ps(sum, _mm256_add_ps(_mm256_loadu_ps(sum), p));
    // max(p, peak) is p where p > peak, else peak: the scalar test.
    _mm256_storeu_ps(peak, _mm256_max_ps(p, _mm256_loadu_ps(peak)));
  }
  accumulatePower(power, vectorEnd, spectra);
}

void processBlock(const std::uint8_t* bytes, const TwiddleTable& twiddles, Spectra& spectra,
                  std::int32_t& maxStep, SurveyEvents& events) {
  if (activeInstructionSet() == InstructionSet::avx2) {
    processBlockAvx2(bytes, twiddles, spectra, maxStep, events);
  } else {
    processBlockBaseline(bytes, twiddles, spectra, maxStep, events);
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

// The first bin of first ... last that reaches either threshold, or 0 when none does.
std::int32_t firstStrongBin(const Spectra& spectra, std::int32_t first, std::int32_t last,
                            float sumLimit, float peakLimit) {
  for (std::int32_t n = first; n <= last; ++n) {
    if (spectra.powerSum[n] >= sumLimit || spectra.powerPeak[n] >= peakLimit) return n;
  }
  return 0;
}

}  // namespace

SurveyOutcome surveySource(ByteStream& wavUnit, SurveyEvents& events, TwiddleTable& twiddles,
                           SurveyReport& report, std::int32_t sampleLimit) {
  report = SurveyReport{};
  Spectra spectra{report.powerSum, report.powerPeak};
  buildTwiddleTable(twiddles);

  std::array<std::uint8_t, fftLength> bytes{};
  std::int32_t blockFill = 0;
  std::int32_t blockCount = 0;
  std::int32_t maxStep = 0;

  // Read in runs that end where a block fills, where a progress line is due, or at the
  // size limit; the bytes, the counts and the lines are those of one byte at a time.
  std::int32_t count = 0;
  for (;;) {
    // The count is stored as a signed 32-bit value: one byte more cannot be packed.
    if (count >= sampleLimit) {
      std::uint8_t extra = 0;
      if (readSourceByte(wavUnit, extra)) {
        report.sampleCount = count;
        report.blockCount = blockCount;
        return SurveyOutcome::tooLarge;
      }
      break;
    }
    const std::int32_t want = std::min(
        {fftLength - blockFill, progressInterval - count % progressInterval, sampleLimit - count});
    // A whole block that the stream holds already is analysed where it lies.
    if (want == fftLength) {
      if (const std::uint8_t* block = wavUnit.borrow(fftLength)) {
        count += fftLength;
        ++blockCount;
        processBlock(block, twiddles, spectra, maxStep, events);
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
      processBlock(bytes.data(), twiddles, spectra, maxStep, events);
      blockFill = 0;
    }
    // The end of the data or a read error: both simply end the samples.
    if (got < want) break;
    if (count % progressInterval == 0) events.progress(count);
  }
  report.sampleCount = count;
  report.blockCount = blockCount;

  // The bytes of an unfinished last block stay counted but are never analysed.
  events.progress(count);
  if (blockCount < minimumBlocks) return SurveyOutcome::tooSmall;
  report.maxStep = maxStep;

  const Maxima maxima = findMaxima(spectra);
  report.sumMax = maxima.sumMax;
  report.peakMax = maxima.peakMax;
  // Without any power there is no bin to search from.
  if (maxima.sumMax == 0.0f) return SurveyOutcome::noSignal;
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

}  // namespace quillo
