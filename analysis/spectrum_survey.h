#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "analysis/twiddle_table.h"
#include "driver/console.h"
#include "io/byte_stream.h"

namespace quillo {

inline constexpr std::int32_t surveyBins = 512;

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

// Reads every sample byte behind the header once, transforms each block of 1024,
// prints the progress and analysis lines, and decides whether the recording can be
// packed. Builds `twiddles` first. `sampleCount` (0 on entry) ends as the number of
// sample bytes read. At most `sampleLimit` samples are accepted; one more gives tooLarge
// at once. noSignal comes right after the line of the largest step, before any search.
// `result` is filled where the report lines are printed: packable, bandwidthTooLarge.
SurveyOutcome surveySource(Console& console, ByteStream& wavUnit, std::string_view fileStem,
                           std::int32_t& sampleCount, TwiddleTable& twiddles, SurveyResult& result,
                           std::int32_t sampleLimit = std::numeric_limits<std::int32_t>::max());

}  // namespace quillo
