#pragma once

#include <cairo.h>

#include "plot/survey_picture.h"

namespace quillo::plot_detail {

// The upper panel: both spectra in dB over the band's shade, the grid and the survey's
// three levels, the packable limit, and a line and label for each bin the survey named.
void drawSpectrum(cairo_t* cr, const SurveyPicture& picture);

}  // namespace quillo::plot_detail
