#pragma once

#include <cstdint>

#include "analysis/spectrum_survey.h"
#include "io/byte_stream.h"
#include "kernels/kernel_table.h"
#include "kernels/twiddle_table.h"

namespace quillo {

// The survey tells the count of samples read at every multiple of this.
inline constexpr std::int32_t surveyProgressInterval = 10000;

// How the survey's reading of blocks ended.
struct BlocksRead {
  bool tooLarge = false;  // one byte more than sampleLimit came
  std::int32_t maxStep = 0;
};

// Every sample byte behind the header, once, with the survey's events in the order one
// byte at a time gives them (a block's powers when it fills, the count at every multiple
// of 10000 samples, the block first where both fall on one byte; not the count at the
// end), the report's counts set and its spectra filled; its other fields untouched.
//
// readBlocks does it on the calling thread. readBlocksOnThreads (survey_threads.cpp, in
// builds with threads) reads on the calling thread and transforms on `jobs` - 1 more,
// the calling thread helping; it sums the powers in block order, so its report and its
// events are readBlocks' to the bit. Its memory is fixed, whatever the recording's
// length: surveyChunkBytes(jobs).
BlocksRead readBlocks(ByteStream& wavUnit, SurveyEvents& events, const TwiddleTable& twiddles,
                      const Kernels& kernels, SurveyReport& report, std::int32_t sampleLimit);
BlocksRead readBlocksOnThreads(ByteStream& wavUnit, SurveyEvents& events,
                               const TwiddleTable& twiddles, const Kernels& kernels,
                               SurveyReport& report, std::int32_t sampleLimit, std::int32_t jobs);

// The blocks one chunk of the threaded survey holds, and the bytes all its chunks take
// for `jobs` threads (samples and powers).
inline constexpr std::int32_t surveyChunkBlocks = 32;
inline constexpr std::int64_t surveyChunksPerJob = 2;
inline constexpr std::int64_t surveyChunkBytes(std::int32_t jobs) {
  return surveyChunksPerJob * jobs * surveyChunkBlocks *
         (fftLength + surveyBins * static_cast<std::int64_t>(sizeof(float)));
}

}  // namespace quillo
