#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string>

#include "plot/survey_picture.h"

// What both panels draw with: the inks, text, lines on the pixel grid, the frame and
// frequency axis, marker labels, and the marks of the band and of a crossing bin.
namespace quillo::plot_detail {

using plot_layout::Box;

struct Rgb {
  double r, g, b;
};

inline constexpr Rgb ink{0.15, 0.15, 0.15};
inline constexpr Rgb grid{0.88, 0.88, 0.88};
inline constexpr Rgb bandShade{0.85, 0.95, 0.85};
inline constexpr Rgb bandInk{0.10, 0.45, 0.10};
inline constexpr Rgb sumInk{0.05, 0.25, 0.70};
inline constexpr Rgb peakInk{0.95, 0.55, 0.10};
inline constexpr Rgb peakMarkerInk{0.75, 0.40, 0.00};
inline constexpr Rgb centreInk{0.55, 0.15, 0.65};
inline constexpr Rgb thresholdInk{0.35, 0.35, 0.35};
inline constexpr Rgb crossingInk{plot_layout::crossingRgb[0] / 255.0,
                                 plot_layout::crossingRgb[1] / 255.0,
                                 plot_layout::crossingRgb[2] / 255.0};

void setColour(cairo_t* cr, const Rgb& c, double alpha = 1.0);

enum class Align { left, centre, right };

void setFont(cairo_t* cr, double size, bool bold = false);
double textWidth(cairo_t* cr, const std::string& text);
void showText(cairo_t* cr, double x, double y, const std::string& text, Align align = Align::left);
// Text turned a quarter to the left, centred on the middle of `box`'s height, 16 px in.
void showSideways(cairo_t* cr, const Box& box, const std::string& text);
// The text cut at a character boundary and ended with "..." to fit `width`.
std::string fitted(cairo_t* cr, const std::string& text, double width);

// dB of `power` relative to `strongest`, floored; non-finite or non-positive is the floor.
double relativeDb(double power, double strongest, double floorDb);
// The spectrum's y of a level in dB, clamped to its axis.
double yOfDb(double db);

// A vertical line on the pixel grid: a width of 1 is centred on a pixel, 2 on a boundary.
double snapped(double x, double lineWidth);
void verticalLine(cairo_t* cr, double x, double top, double bottom, double lineWidth);
// A short tick left of `box` at y, from which a label to its left reads the level.
void leftTick(cairo_t* cr, const Box& box, double y);

void frame(cairo_t* cr, const Box& box);
// The ticks and numbers of the frequency axis under `box`, every 500 Hz.
void frequencyAxis(cairo_t* cr, const Box& box);

// A label in row `row` at the top of the spectrum, beside the line at x, on a pale
// backing so that it stays readable over the curves.
void markerLabel(cairo_t* cr, double x, int row, const std::string& text, const Rgb& colour);

bool validBin(const std::optional<std::int32_t>& bin);

// The passband's extent in x, each edge bin whole; nothing for a band that is not
// 1 <= low <= high <= 512.
struct Span {
  double left, right;
};
std::optional<Span> bandSpan(const SurveyPicture& picture);
// The band's extent filled from `top` down `height` pixels.
void fillBand(cairo_t* cr, const Span& band, const Rgb& colour, double top, double height);

// A crossing bin's line, 2 px wide in its ink, from `top` to `bottom`.
void crossingLine(cairo_t* cr, std::int32_t bin, double top, double bottom);

}  // namespace quillo::plot_detail
