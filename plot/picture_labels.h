#pragma once

#include <cairo.h>

#include <string>

namespace quillo::plot_detail {

// The title line across the top, cut with "..." to the picture's width.
void drawTitle(cairo_t* cr, const std::string& title);

// The key between the panels: what each curve is, and the waterfall's colours.
void drawLegend(cairo_t* cr);

}  // namespace quillo::plot_detail
