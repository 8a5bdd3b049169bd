// The picture functions of a build without cairo for its target (an aarch64 cross build
// made without the target's cairo, for one): the command line still runs, and --plot
// says why no picture comes.
#include "plot/survey_picture.h"

namespace quillo {

DrawOutcome drawSurveyPicture(const SurveyPicture&, const std::string&) {
  return DrawOutcome{false, "this quillo was built without cairo and draws no pictures"};
}

void releaseDrawingCaches() {}

}  // namespace quillo
