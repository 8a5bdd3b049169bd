#include "plot/picture_labels.h"

#include "plot/picture_marks.h"
#include "plot/waterfall_panel.h"

namespace quillo::plot_detail {

void drawTitle(cairo_t* cr, const std::string& title) {
  setColour(cr, ink);
  setFont(cr, 15, true);
  showText(cr, 12.0, 26.0, fitted(cr, title, plot_layout::width - 24.0));
}

namespace {

// The waterfall's colours from its floor to its strongest, `width` wide from x, framed.
void colourRamp(cairo_t* cr, double x, double y, double width) {
  cairo_pattern_t* ramp = cairo_pattern_create_linear(x, 0.0, x + width, 0.0);
  for (const ColourStop& stop : waterfallStops)
    cairo_pattern_add_color_stop_rgb(ramp, stop.t, stop.r, stop.g, stop.b);
  cairo_set_source(cr, ramp);
  cairo_pattern_destroy(ramp);
  cairo_rectangle(cr, x, y - 9.0, width, 10.0);
  cairo_fill(cr);
  setColour(cr, ink);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, x - 0.5, y - 9.5, width + 1.0, 11.0);
  cairo_stroke(cr);
}

}  // namespace

void drawLegend(cairo_t* cr) {
  const double y = plot_layout::spectrum.bottom() + 34.0;
  double x = plot_layout::spectrum.left;
  setFont(cr, 10);
  auto lineKey = [&](const Rgb& colour, double lineWidth, const std::string& text) {
    setColour(cr, colour);
    cairo_set_line_width(cr, lineWidth);
    cairo_move_to(cr, x, y - 3.5);
    cairo_line_to(cr, x + 22.0, y - 3.5);
    cairo_stroke(cr);
    setColour(cr, ink);
    showText(cr, x + 27.0, y, text);
    x += 27.0 + textWidth(cr, text) + 24.0;
  };
  lineKey(sumInk, 1.4, "summed power");
  lineKey(peakInk, 1.0, "peak power of one block");

  setColour(cr, ink);
  const std::string key = "waterfall: mean power per row, dB";
  showText(cr, x, y, key);
  x += textWidth(cr, key) + 8.0;
  const std::string floorText = std::to_string(static_cast<int>(plot_layout::waterfallFloorDb));
  showText(cr, x, y, floorText);
  x += textWidth(cr, floorText) + 4.0;
  const double keyWidth = 120.0;
  colourRamp(cr, x, y, keyWidth);
  showText(cr, x + keyWidth + 4.0, y, "0");
}

}  // namespace quillo::plot_detail
