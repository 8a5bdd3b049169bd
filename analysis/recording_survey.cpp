#include "analysis/recording_survey.h"

#include <limits>

#include "analysis/wav_source.h"

namespace quillo {

RecordingSurvey surveyRecording(ByteStream& source, SurveyEvents& events, const TwiddleTable& twiddles,
                                const Kernels& kernels, std::int32_t jobs) {
  RecordingSurvey s;
  WavHeader header;
  s.headerRead = readWavHeader(source, header);
  if (s.headerRead) {
    s.outcome = surveySource(source, events, twiddles, kernels, s.report,
                             std::numeric_limits<std::int32_t>::max(), jobs);
  }
  // The survey takes a read error for the end of the samples; here it is a failure, or
  // the result would be that of a shorter recording.
  s.readFailed = source.readFailed();
  return s;
}

}  // namespace quillo
