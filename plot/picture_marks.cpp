#include "plot/picture_marks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillo::plot_detail {

void setColour(cairo_t* cr, const Rgb& c, double alpha) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void setFont(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double textWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

void showText(cairo_t* cr, double x, double y, const std::string& text, Align align) {
  const double w = textWidth(cr, text);
  if (align == Align::centre) x -= w / 2.0;
  if (align == Align::right) x -= w;
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

void showSideways(cairo_t* cr, const Box& box, const std::string& text) {
  cairo_save(cr);
  cairo_translate(cr, 16.0, box.top + box.height / 2.0);
  cairo_rotate(cr, -std::numbers::pi / 2.0);
  showText(cr, 0.0, 0.0, text, Align::centre);
  cairo_restore(cr);
}

std::string fitted(cairo_t* cr, const std::string& text, double width) {
  if (textWidth(cr, text) <= width) return text;
  // One whole UTF-8 character off the end.
  auto dropLast = [](std::string& s) {
    while (!s.empty()) {
      const auto c = static_cast<unsigned char>(s.back());
      s.pop_back();
      if ((c & 0xC0) != 0x80) break;
    }
  };
  // No line of the picture holds 300 characters, so a longer text is cut there first.
  std::string cut = text;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < cut.size(); ++i) {
    if ((static_cast<unsigned char>(cut[i]) & 0xC0) != 0x80 && ++characters > 300) {
      cut.resize(i);
      break;
    }
  }
  while (!cut.empty() && textWidth(cr, cut + "...") > width) dropLast(cut);
  return cut + "...";
}

double relativeDb(double power, double strongest, double floorDb) {
  if (!(power > 0.0) || !std::isfinite(power) || !(strongest > 0.0) || !std::isfinite(strongest)) {
    return floorDb;
  }
  return std::max(10.0 * std::log10(power / strongest), floorDb);
}

double yOfDb(double db) {
  const Box& box = plot_layout::spectrum;
  db = std::clamp(db, plot_layout::floorDb, plot_layout::ceilingDb);
  return box.top + box.height * (plot_layout::ceilingDb - db) /
                       (plot_layout::ceilingDb - plot_layout::floorDb);
}

double snapped(double x, double lineWidth) {
  return static_cast<int>(lineWidth) % 2 == 1 ? std::floor(x) + 0.5 : std::round(x);
}

void verticalLine(cairo_t* cr, double x, double top, double bottom, double lineWidth) {
  cairo_set_line_width(cr, lineWidth);
  x = snapped(x, lineWidth);
  cairo_move_to(cr, x, top);
  cairo_line_to(cr, x, bottom);
  cairo_stroke(cr);
}

void leftTick(cairo_t* cr, const Box& box, double y) {
  cairo_move_to(cr, box.left - 5.0, y);
  cairo_line_to(cr, box.left - 0.5, y);
  cairo_stroke(cr);
}

void frame(cairo_t* cr, const Box& box) {
  setColour(cr, ink);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, box.left - 0.5, box.top - 0.5, box.width + 1.0, box.height + 1.0);
  cairo_stroke(cr);
}

void frequencyAxis(cairo_t* cr, const Box& box) {
  setFont(cr, 10);
  for (int hz = 0; hz <= sampleRateHz / 2; hz += 500) {
    const double x = snapped(plot_layout::xOfHz(hz), 1.0);
    setColour(cr, ink);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, x, box.bottom() + 0.5);
    cairo_line_to(cr, x, box.bottom() + 5.0);
    cairo_stroke(cr);
    showText(cr, x, box.bottom() + 16.0, std::to_string(hz), Align::centre);
  }
}

void markerLabel(cairo_t* cr, double x, int row, const std::string& text, const Rgb& colour) {
  const Box& box = plot_layout::spectrum;
  setFont(cr, 10);
  const double w = textWidth(cr, text);
  double left = x + 5.0;
  if (left + w > box.right() - 4.0) left = x - 5.0 - w;
  left = std::max(left, box.left + 2.0);
  const double baseline = box.top + 15.0 + 14.0 * row;
  cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.85);
  cairo_rectangle(cr, left - 2.0, baseline - 10.0, w + 4.0, 13.0);
  cairo_fill(cr);
  setColour(cr, colour);
  showText(cr, left, baseline, text);
}

bool validBin(const std::optional<std::int32_t>& bin) {
  return bin && *bin >= 1 && *bin <= pictureBins;
}

std::optional<Span> bandSpan(const SurveyPicture& picture) {
  const std::optional<PassbandBins>& band = picture.passband;
  if (!band || band->lowBin < 1 || band->lowBin > band->highBin || band->highBin > pictureBins) {
    return std::nullopt;
  }
  // Half a bin beyond each edge bin's centre.
  return Span{plot_layout::xOfBin(band->lowBin - 0.5), plot_layout::xOfBin(band->highBin + 0.5)};
}

void fillBand(cairo_t* cr, const Span& band, const Rgb& colour, double top, double height) {
  setColour(cr, colour);
  cairo_rectangle(cr, band.left, top, band.right - band.left, height);
  cairo_fill(cr);
}

void crossingLine(cairo_t* cr, std::int32_t bin, double top, double bottom) {
  setColour(cr, crossingInk);
  verticalLine(cr, plot_layout::xOfBin(bin), top, bottom, 2.0);
}

}  // namespace quillo::plot_detail
