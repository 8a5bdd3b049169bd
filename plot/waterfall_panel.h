#pragma once

#include <cairo.h>

#include <cstdint>

#include "plot/survey_picture.h"

namespace quillo::plot_detail {

struct ColourStop {
  double t, r, g, b;
};

// Black, blue, cyan, yellow, white: brighter at every step, so brightness follows power.
inline constexpr ColourStop waterfallStops[] = {
    {0.00, 0.0, 0.0, 0.0},  {0.35, 0.0, 0.1, 0.75}, {0.60, 0.0, 0.75, 0.95},
    {0.80, 1.0, 0.95, 0.1}, {1.00, 1.0, 1.0, 1.0},
};

// The colour at t (0 the floor, 1 the strongest), as 0x00RRGGBB.
std::uint32_t waterfallColour(double t);

// The lower panel: the waterfall's rows in colour, time running down, with ticks where
// the spectrum marks the band and a crossing bin.
void drawWaterfall(cairo_t* cr, const SurveyPicture& picture);

}  // namespace quillo::plot_detail
