#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "kernels/kernel_table.h"
#include "kernels/survey_block.h"
#include "kernels/twiddle_table.h"
#include "format/sampling.h"
#include "io/byte_stream.h"

namespace quillo {


enum class SurveyOutcome {
  packable,
  tooSmall,             // fewer than ten complete blocks
  tooLarge,             // more samples than the packed file's 32-bit count can hold
  noSignal,             // bins 4 to 512 carry no power at all
  strongSignalOutside,
  bandwidthTooLarge,
};

// What the survey found, handed to the pack driver. Bins are numbered 1 ... 512.
struct SurveyResult {
  std::int32_t passbandLowBin = 0;
  std::int32_t passbandHighBin = 0;
  std::int32_t peakBin = 0;
  std::int32_t rmsBin = 0;
  std::int32_t bandwidthPercent = 0;
};

// A spectrum indexed by bin number 1 ... 512; entry 0 is unused.
using Spectrum = std::array<float, surveyBins + 1>;

// Everything the survey learnt, for the front ends to report or draw. Which fields hold
// values depends on how far the survey got:
// - sampleCount and blockCount always;
// - maxStep, the spectra and their maxima from ten blocks on (all but tooSmall, tooLarge);
// - band (the passband and the report values) for packable and bandwidthTooLarge;
// - crossingBin, the first bin outside the passband that reached 1/20, for
//   strongSignalOutside; the passband it lies outside is in band too.
struct SurveyReport {
  std::int32_t sampleCount = 0;
  std::int32_t blockCount = 0;
  std::int32_t maxStep = 0;
  Spectrum powerSum{};
  Spectrum powerPeak{};
  float sumMax = 0.0f;
  float peakMax = 0.0f;
  SurveyResult band;
  std::int32_t crossingBin = 0;
};

// What the survey tells while it reads. Both default to doing nothing.
class SurveyEvents {
 public:
  virtual ~SurveyEvents() = default;
  // The samples read so far: at every multiple of 10000, and once more at the end of
  // the data (not after tooLarge).
  virtual void progress(std::int32_t sampleCount) { (void)sampleCount; }
  // The 512 powers of one complete block (transform terms 0 ... 511; bin n is term
  // n - 1), in the order of the blocks. Valid only during the call.
  virtual void blockPowers(const float* power) { (void)power; }
};

// Reads every sample byte behind the header once, transforms each block of 1024 with
// `kernels` and the run's `twiddles`, and decides whether the recording can be packed. `report` ends
// with what was found (see SurveyReport); its sampleCount is the number of sample bytes
// read. At most `sampleLimit` samples are accepted; one more gives tooLarge at once.
// noSignal is decided from the spectra alone, before any search for a passband.
// With `jobs` above 1 (in builds with threads), the blocks are transformed on that many
// threads while this one reads; the report and the events, in their order, are the same
// as with one, to the bit.
SurveyOutcome surveySource(ByteStream& wavUnit, SurveyEvents& events, const TwiddleTable& twiddles,
                           const Kernels& kernels, SurveyReport& report,
                           std::int32_t sampleLimit = std::numeric_limits<std::int32_t>::max(),
                           std::int32_t jobs = 1);

}  // namespace quillo
