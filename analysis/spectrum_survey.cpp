#include "analysis/spectrum_survey.h"

namespace quillo {

SurveyOutcome surveySource(Console&, ByteStream&, std::string_view, std::int32_t&, TwiddleTable&,
                           SurveyResult&, std::int32_t) {
  return SurveyOutcome::tooSmall;
}

}  // namespace quillo
