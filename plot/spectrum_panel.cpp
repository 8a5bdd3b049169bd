#include "plot/spectrum_panel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>

#include "plot/picture_marks.h"
#include "plot/picture_text.h"

namespace quillo::plot_detail {

namespace {

// The highest bin a band may reach and still be packed: 2000 Hz as the console shows it.
constexpr std::int32_t packableTopBin = pictureBins / 2;

// The survey's three levels, as fractions of the strongest power.
constexpr std::pair<double, const char*> levels[] = {
    {1.0 / 20.0, "1/20"}, {1.0 / 40.0, "1/40"}, {1.0 / 100.0, "1/100"}};

// The pixel row a level's line runs along.
double rowOfLevel(double fraction) { return std::floor(yOfDb(10.0 * std::log10(fraction))); }

// The grid: every 500 Hz and every 10 dB.
void drawGrid(cairo_t* cr, const Box& box) {
  setColour(cr, grid);
  for (int hz = 500; hz < sampleRateHz / 2; hz += 500)
    verticalLine(cr, plot_layout::xOfHz(hz), box.top, box.bottom(), 1.0);
  cairo_set_line_width(cr, 1.0);
  for (int db = 0; db > plot_layout::floorDb; db -= 10) {
    const double y = std::floor(yOfDb(db)) + 0.5;
    cairo_move_to(cr, box.left, y);
    cairo_line_to(cr, box.right(), y);
  }
  cairo_stroke(cr);
}

// The survey's three levels, dashed, the same for both curves since each is drawn
// relative to its own strongest bin; then the upper edge of a packable band, dashed too.
void drawLevelsAndLimit(cairo_t* cr, const Box& box) {
  static constexpr double dashes[] = {5.0, 3.0};
  setColour(cr, thresholdInk);
  cairo_set_dash(cr, dashes, 2, 0.0);
  cairo_set_line_width(cr, 1.0);
  for (const auto& level : levels) {
    const double y = rowOfLevel(level.first) + 0.5;
    cairo_move_to(cr, box.left, y);
    cairo_line_to(cr, box.right(), y);
  }
  cairo_stroke(cr);

  const double limitX = plot_layout::xOfBin(packableTopBin + 0.5);
  setColour(cr, ink);
  verticalLine(cr, limitX, box.top, box.bottom(), 1.0);
  cairo_set_dash(cr, nullptr, 0, 0.0);
  setFont(cr, 10);
  showText(cr, snapped(limitX, 1.0) + 4.0, box.bottom() - 6.0,
           std::to_string(binHz(packableTopBin)) + " Hz limit");
}

void drawCurve(cairo_t* cr, const std::array<float, pictureBins>& power, float strongest,
               const Rgb& colour, double lineWidth) {
  setColour(cr, colour);
  cairo_set_line_width(cr, lineWidth);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (std::int32_t bin = 1; bin <= pictureBins; ++bin) {
    const double x = plot_layout::xOfBin(bin);
    const double y = yOfDb(relativeDb(power[bin - 1], strongest, plot_layout::floorDb));
    if (bin == 1) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  cairo_stroke(cr);
}

// A marker's line through the panel, in its own ink and dash pattern (none: solid).
void markerLine(cairo_t* cr, double x, const Rgb& colour, std::span<const double> dashes = {}) {
  const Box& box = plot_layout::spectrum;
  setColour(cr, colour);
  if (!dashes.empty()) cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0.0);
  verticalLine(cr, x, box.top, box.bottom(), 1.0);
  if (!dashes.empty()) cairo_set_dash(cr, nullptr, 0, 0.0);
}

// The ring around the crossing bin's stronger point, and its label in row `row`.
void drawCrossing(cairo_t* cr, const SurveyPicture& picture, int row) {
  const std::int32_t bin = *picture.crossingBin;
  const double x = plot_layout::xOfBin(bin);
  setColour(cr, crossingInk);
  const double sumDb =
      relativeDb(picture.powerSum[bin - 1], picture.strongestSum, plot_layout::floorDb);
  const double peakDb =
      relativeDb(picture.powerPeak[bin - 1], picture.strongestPeak, plot_layout::floorDb);
  cairo_set_line_width(cr, 2.0);
  cairo_new_sub_path(cr);
  cairo_arc(cr, snapped(x, 2.0), yOfDb(std::max(sumDb, peakDb)), 6.0, 0.0, 2.0 * std::numbers::pi);
  cairo_stroke(cr);
  markerLabel(cr, x, row, "too strong outside passband, " + binHzText(bin), crossingInk);
}

// The markers on top of the curves, each with its label in a row of its own.
void drawMarkers(cairo_t* cr, const SurveyPicture& picture, const std::optional<Span>& band) {
  int row = 0;
  if (band) {
    markerLabel(cr, band->left - 5.0, row++,
                "passband " + binHzNumber(picture.passband->lowBin) + " to " +
                    binHzText(picture.passband->highBin),
                bandInk);
  }
  if (validBin(picture.peakBin)) {
    const double x = plot_layout::xOfBin(*picture.peakBin);
    markerLine(cr, x, peakMarkerInk);
    markerLabel(cr, x, row++, "peak " + binHzText(*picture.peakBin), peakMarkerInk);
  }
  if (validBin(picture.rmsBin)) {
    static constexpr double dots[] = {2.0, 2.0};
    const double x = plot_layout::xOfBin(*picture.rmsBin);
    markerLine(cr, x, sumInk, dots);
    markerLabel(cr, x, row++, "max RMS " + binHzText(*picture.rmsBin), sumInk);
  }
  if (validBin(picture.centreBin)) {
    // The carrier the band was mixed down with: c * 7.8125 Hz.
    static constexpr double longDashes[] = {8.0, 4.0};
    const double x = plot_layout::xOfHz(*picture.centreBin * plot_layout::binHz);
    markerLine(cr, x, centreInk, longDashes);
    markerLabel(cr, x, row++, "centre " + carrierHzText(*picture.centreBin), centreInk);
  }
  if (validBin(picture.crossingBin)) drawCrossing(cr, picture, row);
}

// The level axis, the names of the three levels in the right margin, the axis's name.
void drawLevelAxis(cairo_t* cr, const Box& box) {
  setFont(cr, 10);
  setColour(cr, ink);
  for (int db = 0; db >= plot_layout::floorDb; db -= 10) {
    const double y = std::floor(yOfDb(db)) + 0.5;
    leftTick(cr, box, y);
    showText(cr, box.left - 8.0, y + 3.5, std::to_string(db), Align::right);
  }
  setFont(cr, 9);
  setColour(cr, thresholdInk);
  for (const auto& [fraction, name] : levels) {
    showText(cr, box.right() + 4.0, rowOfLevel(fraction) + 3.5, name);
  }
  setFont(cr, 10);
  setColour(cr, ink);
  showSideways(cr, box, "dB relative to the strongest bin");
}

}  // namespace

void drawSpectrum(cairo_t* cr, const SurveyPicture& picture) {
  const Box& box = plot_layout::spectrum;
  const std::optional<Span> band = bandSpan(picture);
  const bool hasCrossing = validBin(picture.crossingBin);
  cairo_save(cr);
  cairo_rectangle(cr, box.left, box.top, box.width, box.height);
  cairo_clip(cr);

  if (band) fillBand(cr, *band, bandShade, box.top, box.height);
  drawGrid(cr, box);
  drawLevelsAndLimit(cr, box);
  // The crossing bin's line goes behind the curves, so that the spike that crossed stays
  // in sight; its ring and label go on top.
  if (hasCrossing) crossingLine(cr, *picture.crossingBin, box.top, box.bottom());
  drawCurve(cr, picture.powerPeak, picture.strongestPeak, peakInk, 1.0);
  drawCurve(cr, picture.powerSum, picture.strongestSum, sumInk, 1.4);
  drawMarkers(cr, picture, band);
  cairo_restore(cr);

  frame(cr, box);
  frequencyAxis(cr, box);
  if (hasCrossing) {
    // Ticks outside the frame, above and below, that no curve can cover.
    crossingLine(cr, *picture.crossingBin, box.top - 9.0, box.top - 1.0);
    crossingLine(cr, *picture.crossingBin, box.bottom() + 1.0, box.bottom() + 7.0);
  }
  drawLevelAxis(cr, box);
}

}  // namespace quillo::plot_detail
