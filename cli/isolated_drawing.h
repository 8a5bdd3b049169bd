#pragma once

#include <string>

#include "plot/survey_picture.h"

namespace quillo::cli {

// Draws the picture in a child process of its own, so that the drawing and font
// libraries, which may crash where memory runs out, take only the picture with them:
// the run goes on and says so in one line. Empty when the picture was written, else why
// not (naming the picture). Where no child can be started it draws here instead.
std::string drawIsolated(const SurveyPicture& picture, const std::string& path);

}  // namespace quillo::cli
