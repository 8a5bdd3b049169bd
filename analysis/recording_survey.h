#pragma once

#include <cstdint>

#include "analysis/spectrum_survey.h"
#include "io/byte_stream.h"
#include "kernels/kernel_table.h"
#include "kernels/twiddle_table.h"

namespace quillo {

// A survey of the recording behind a stream, its 58-byte header read first.
struct RecordingSurvey {
  bool headerRead = false;
  bool readFailed = false;  // a read error ended it: not the survey of a shorter recording
  SurveyOutcome outcome = SurveyOutcome::tooSmall;
  SurveyReport report;

  // Whether the survey got as far as the spectra: ten blocks of a recording in range.
  bool spectraMade() const {
    return headerRead && outcome != SurveyOutcome::tooSmall && outcome != SurveyOutcome::tooLarge;
  }
};

// Reads the header, then surveys every sample on `jobs` threads (every count gives the
// same report and the same events).
RecordingSurvey surveyRecording(ByteStream& source, SurveyEvents& events, const TwiddleTable& twiddles,
                                const Kernels& kernels, std::int32_t jobs = 1);

}  // namespace quillo
