#include "plot/survey_picture.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "plot/picture_file.h"

namespace quillo {

namespace {

using plot_layout::Box;

// ---------------------------------------------------------------- text

// Valid UTF-8 with no control characters: anything else becomes '?'. Cairo refuses to
// draw (and stays in error) on a string that is not UTF-8, and XML admits no controls.
std::string cleanText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      length = 1;
      code = c;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8 either.
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= smallest[length] && code <= 0x10FFFF &&
            !(code >= 0xD800 && code <= 0xDFFF);
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) {
      out += '?';
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// "5.1 s", "12 min 05 s", "3 h 07 min"; nonsense lengths as "?".
std::string lengthText(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 1e9) return "? s";
  if (seconds < 60.0) return formatted("%.1f s", seconds);
  const auto whole = static_cast<std::int64_t>(seconds);
  char text[64];
  if (whole < 3600) {
    std::snprintf(text, sizeof text, "%d min %02d s", static_cast<int>(whole / 60),
                  static_cast<int>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld h %02d min", static_cast<long long>(whole / 3600),
                  static_cast<int>(whole / 60 % 60));
  }
  return text;
}

// A bin in hertz as the console reports it: its number times the spacing, truncated.
std::string binHzNumber(std::int32_t bin) { return std::to_string(bin * 8000 / 1024); }
std::string binHzText(std::int32_t bin) { return binHzNumber(bin) + " Hz"; }

bool validBin(const std::optional<std::int32_t>& bin) {
  return bin && *bin >= 1 && *bin <= pictureBins;
}

// ---------------------------------------------------------------- drawing

struct Rgb {
  double r, g, b;
};

constexpr Rgb ink{0.15, 0.15, 0.15};
constexpr Rgb grid{0.88, 0.88, 0.88};
constexpr Rgb bandShade{0.85, 0.95, 0.85};
constexpr Rgb bandInk{0.10, 0.45, 0.10};
constexpr Rgb sumInk{0.05, 0.25, 0.70};
constexpr Rgb peakInk{0.95, 0.55, 0.10};
constexpr Rgb peakMarkerInk{0.75, 0.40, 0.00};
constexpr Rgb centreInk{0.55, 0.15, 0.65};
constexpr Rgb thresholdInk{0.35, 0.35, 0.35};
constexpr Rgb crossingInk{plot_layout::crossingRgb[0] / 255.0, plot_layout::crossingRgb[1] / 255.0,
                          plot_layout::crossingRgb[2] / 255.0};

void setColour(cairo_t* cr, const Rgb& c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

enum class Align { left, centre, right };

void setFont(cairo_t* cr, double size, bool bold = false) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double textWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

void showText(cairo_t* cr, double x, double y, const std::string& text, Align align = Align::left) {
  const double w = textWidth(cr, text);
  if (align == Align::centre) x -= w / 2.0;
  if (align == Align::right) x -= w;
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

// The text cut at a character boundary and ended with "..." to fit `width`.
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

// dB of `power` relative to `strongest`, floored; non-finite or non-positive is the floor.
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

// A vertical line on the pixel grid: a width of 1 is centred on a pixel, 2 on a boundary.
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

void frame(cairo_t* cr, const Box& box) {
  setColour(cr, ink);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, box.left - 0.5, box.top - 0.5, box.width + 1.0, box.height + 1.0);
  cairo_stroke(cr);
}

void frequencyAxis(cairo_t* cr, const Box& box) {
  setFont(cr, 10);
  for (int hz = 0; hz <= 4000; hz += 500) {
    const double x = snapped(plot_layout::xOfHz(hz), 1.0);
    setColour(cr, ink);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, x, box.bottom() + 0.5);
    cairo_line_to(cr, x, box.bottom() + 5.0);
    cairo_stroke(cr);
    showText(cr, x, box.bottom() + 16.0, std::to_string(hz), Align::centre);
  }
}

// A label in its own row at the top of the spectrum, beside the line at x, on a pale
// backing so that it stays readable over the curves.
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

void drawTitle(cairo_t* cr, const std::string& title) {
  setColour(cr, ink);
  setFont(cr, 15, true);
  showText(cr, 12.0, 26.0, fitted(cr, title, plot_layout::width - 24.0));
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

void drawSpectrum(cairo_t* cr, const SurveyPicture& picture) {
  const Box& box = plot_layout::spectrum;
  cairo_save(cr);
  cairo_rectangle(cr, box.left, box.top, box.width, box.height);
  cairo_clip(cr);

  // The passband, each edge bin whole.
  const bool hasBand = picture.passband && picture.passband->lowBin >= 1 &&
                       picture.passband->lowBin <= picture.passband->highBin &&
                       picture.passband->highBin <= pictureBins;
  if (hasBand) {
    setColour(cr, bandShade);
    const double left = plot_layout::xOfBin(picture.passband->lowBin - 0.5);
    const double right = plot_layout::xOfBin(picture.passband->highBin + 0.5);
    cairo_rectangle(cr, left, box.top, right - left, box.height);
    cairo_fill(cr);
  }

  // The grid: every 500 Hz and every 10 dB.
  setColour(cr, grid);
  for (int hz = 500; hz < 4000; hz += 500)
    verticalLine(cr, plot_layout::xOfHz(hz), box.top, box.bottom(), 1.0);
  cairo_set_line_width(cr, 1.0);
  for (int db = 0; db > plot_layout::floorDb; db -= 10) {
    const double y = std::floor(yOfDb(db)) + 0.5;
    cairo_move_to(cr, box.left, y);
    cairo_line_to(cr, box.right(), y);
  }
  cairo_stroke(cr);

  // The survey's three levels, the same for both curves since each is drawn relative to
  // its own strongest bin.
  static constexpr double dashes[] = {5.0, 3.0};
  setColour(cr, thresholdInk);
  cairo_set_dash(cr, dashes, 2, 0.0);
  cairo_set_line_width(cr, 1.0);
  for (const double fraction : {1.0 / 20.0, 1.0 / 40.0, 1.0 / 100.0}) {
    const double y = std::floor(yOfDb(10.0 * std::log10(fraction))) + 0.5;
    cairo_move_to(cr, box.left, y);
    cairo_line_to(cr, box.right(), y);
  }
  cairo_stroke(cr);

  // The upper edge of a packable band: bin 256, 2000 Hz as the console shows it.
  setColour(cr, ink);
  verticalLine(cr, plot_layout::xOfBin(256.5), box.top, box.bottom(), 1.0);
  cairo_set_dash(cr, nullptr, 0, 0.0);
  setFont(cr, 10);
  showText(cr, snapped(plot_layout::xOfBin(256.5), 1.0) + 4.0, box.bottom() - 6.0, "2000 Hz limit");

  // The crossing bin's line goes behind the curves, so that the spike that crossed stays
  // in sight; its ring and label go on top.
  const bool hasCrossing = validBin(picture.crossingBin);
  if (hasCrossing) {
    setColour(cr, crossingInk);
    verticalLine(cr, plot_layout::xOfBin(*picture.crossingBin), box.top, box.bottom(), 2.0);
  }

  drawCurve(cr, picture.powerPeak, picture.strongestPeak, peakInk, 1.0);
  drawCurve(cr, picture.powerSum, picture.strongestSum, sumInk, 1.4);

  // The markers, each with its label in a row of its own.
  int row = 0;
  if (hasBand) {
    const double left = plot_layout::xOfBin(picture.passband->lowBin - 0.5);
    markerLabel(cr, left - 5.0, row++,
                "passband " + binHzNumber(picture.passband->lowBin) + " to " +
                    binHzText(picture.passband->highBin),
                bandInk);
  }
  if (validBin(picture.peakBin)) {
    const double x = plot_layout::xOfBin(*picture.peakBin);
    setColour(cr, peakMarkerInk);
    verticalLine(cr, x, box.top, box.bottom(), 1.0);
    markerLabel(cr, x, row++, "peak " + binHzText(*picture.peakBin), peakMarkerInk);
  }
  if (validBin(picture.rmsBin)) {
    const double x = plot_layout::xOfBin(*picture.rmsBin);
    setColour(cr, sumInk);
    static constexpr double dots[] = {2.0, 2.0};
    cairo_set_dash(cr, dots, 2, 0.0);
    verticalLine(cr, x, box.top, box.bottom(), 1.0);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    markerLabel(cr, x, row++, "max RMS " + binHzText(*picture.rmsBin), sumInk);
  }
  if (validBin(picture.centreBin)) {
    // The carrier the band was mixed down with: c * 7.8125 Hz.
    const double x = plot_layout::xOfHz(*picture.centreBin * plot_layout::binHz);
    setColour(cr, centreInk);
    static constexpr double longDashes[] = {8.0, 4.0};
    cairo_set_dash(cr, longDashes, 2, 0.0);
    verticalLine(cr, x, box.top, box.bottom(), 1.0);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    markerLabel(cr, x, row++, "centre " + binHzText(*picture.centreBin), centreInk);
  }
  if (hasCrossing) {
    const std::int32_t bin = *picture.crossingBin;
    const double x = plot_layout::xOfBin(bin);
    setColour(cr, crossingInk);
    const double sumDb =
        relativeDb(picture.powerSum[bin - 1], picture.strongestSum, plot_layout::floorDb);
    const double peakDb =
        relativeDb(picture.powerPeak[bin - 1], picture.strongestPeak, plot_layout::floorDb);
    cairo_set_line_width(cr, 2.0);
    cairo_new_sub_path(cr);
    cairo_arc(cr, snapped(x, 2.0), yOfDb(std::max(sumDb, peakDb)), 6.0, 0.0,
              2.0 * std::numbers::pi);
    cairo_stroke(cr);
    markerLabel(cr, x, row++, "too strong outside passband, " + binHzText(bin), crossingInk);
  }
  cairo_restore(cr);

  frame(cr, box);
  frequencyAxis(cr, box);
  if (hasCrossing) {
    // Ticks outside the frame, above and below, that no curve can cover.
    setColour(cr, crossingInk);
    const double x = plot_layout::xOfBin(*picture.crossingBin);
    verticalLine(cr, x, box.top - 9.0, box.top - 1.0, 2.0);
    verticalLine(cr, x, box.bottom() + 1.0, box.bottom() + 7.0, 2.0);
  }

  // The level axis, and the names of the three levels in the right margin.
  setFont(cr, 10);
  setColour(cr, ink);
  for (int db = 0; db >= plot_layout::floorDb; db -= 10) {
    const double y = std::floor(yOfDb(db)) + 0.5;
    cairo_move_to(cr, box.left - 5.0, y);
    cairo_line_to(cr, box.left - 0.5, y);
    cairo_stroke(cr);
    showText(cr, box.left - 8.0, y + 3.5, std::to_string(db), Align::right);
  }
  setFont(cr, 9);
  setColour(cr, thresholdInk);
  for (const auto& [fraction, name] :
       {std::pair{1.0 / 20.0, "1/20"}, {1.0 / 40.0, "1/40"}, {1.0 / 100.0, "1/100"}}) {
    showText(cr, box.right() + 4.0, std::floor(yOfDb(10.0 * std::log10(fraction))) + 3.5, name);
  }
  setFont(cr, 10);
  setColour(cr, ink);
  cairo_save(cr);
  cairo_translate(cr, 16.0, box.top + box.height / 2.0);
  cairo_rotate(cr, -std::numbers::pi / 2.0);
  showText(cr, 0.0, 0.0, "dB relative to the strongest bin", Align::centre);
  cairo_restore(cr);
}

// ---------------------------------------------------------------- waterfall

struct ColourStop {
  double t, r, g, b;
};

// Black, blue, cyan, yellow, white: brighter at every step, so brightness follows power.
constexpr ColourStop waterfallStops[] = {
    {0.00, 0.0, 0.0, 0.0},  {0.35, 0.0, 0.1, 0.75}, {0.60, 0.0, 0.75, 0.95},
    {0.80, 1.0, 0.95, 0.1}, {1.00, 1.0, 1.0, 1.0},
};

// The colour at t (0 the floor, 1 the strongest), as 0x00RRGGBB.
std::uint32_t waterfallColour(double t) {
  t = std::clamp(t, 0.0, 1.0);
  std::size_t i = 1;
  while (i + 1 < std::size(waterfallStops) && t > waterfallStops[i].t) ++i;
  const ColourStop& a = waterfallStops[i - 1];
  const ColourStop& b = waterfallStops[i];
  const double u = (t - a.t) / (b.t - a.t);
  auto channel = [u](double from, double to) {
    return static_cast<std::uint32_t>(std::lround(255.0 * (from + (to - from) * u)));
  };
  return channel(a.r, b.r) << 16 | channel(a.g, b.g) << 8 | channel(a.b, b.b);
}

using SurfacePointer = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The waterfall in the panel's own pixels, so that every viewer shows the same sharp
// cells (an SVG viewer would smooth a small image scaled up). Pixel column x shows the
// transform term nearest to the frequency at its centre, as the spectrum's axis has it;
// pixel row y the row holding the block at its centre, so rows take the height of the
// blocks they hold and a last row of fewer blocks is thinner.
SurfacePointer waterfallImage(const WaterfallRows& rows) {
  const Box& box = plot_layout::waterfall;
  const int width = static_cast<int>(box.width);
  const int height = static_cast<int>(box.height);
  SurfacePointer image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                       &cairo_surface_destroy);
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return image;

  // The colour of every row and term, the strongest mean of any being white.
  const std::int32_t count = rows.rowCount();
  std::vector<float> means(static_cast<std::size_t>(count) * waterfallTerms);
  double strongest = 0.0;
  for (std::int32_t r = 0; r < count; ++r) {
    float* mean = means.data() + static_cast<std::size_t>(r) * waterfallTerms;
    rows.rowMean(r, mean);
    for (std::int32_t k = 0; k < waterfallTerms; ++k) {
      if (std::isfinite(mean[k])) strongest = std::max(strongest, double{mean[k]});
    }
  }
  std::vector<std::uint32_t> colours(means.size());
  for (std::size_t i = 0; i < means.size(); ++i) {
    const double db = relativeDb(means[i], strongest, plot_layout::waterfallFloorDb);
    colours[i] = waterfallColour(1.0 - db / plot_layout::waterfallFloorDb);
  }

  std::vector<std::int32_t> termOfColumn(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    const double hz = (x + 0.5) * plot_layout::topHz / width;
    termOfColumn[static_cast<std::size_t>(x)] =
        static_cast<std::int32_t>(std::floor(hz / plot_layout::binHz + 0.5));
  }
  cairo_surface_flush(image.get());
  unsigned char* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  const auto total = static_cast<double>(rows.totalBlocks());
  for (int y = 0; y < height; ++y) {
    const auto block = static_cast<std::int64_t>((y + 0.5) * total / height);
    const auto row =
        static_cast<std::int32_t>(std::min<std::int64_t>(block / rows.blocksPerRow(), count - 1));
    const std::uint32_t* rowColours =
        colours.data() + static_cast<std::size_t>(row) * waterfallTerms;
    auto* pixel = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::int32_t term = termOfColumn[static_cast<std::size_t>(x)];
      pixel[x] = term < waterfallTerms ? rowColours[term] : 0;  // above the last term: black
    }
  }
  cairo_surface_mark_dirty(image.get());
  return image;
}

std::string secondsText(double seconds) {
  if (seconds < 10.0) return formatted("%.1f s", seconds);
  if (seconds < 600.0) return formatted("%.0f s", seconds);
  if (seconds < 36000.0) return formatted("%.0f min", seconds / 60.0);
  return formatted("%.0f h", seconds / 3600.0);
}

void drawWaterfall(cairo_t* cr, const SurveyPicture& picture) {
  const Box& box = plot_layout::waterfall;
  const WaterfallRows& rows = picture.waterfall;
  const std::int64_t total = rows.totalBlocks();
  const std::int32_t count = rows.rowCount();

  cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
  cairo_rectangle(cr, box.left, box.top, box.width, box.height);
  cairo_fill(cr);

  if (total == 0) {
    setFont(cr, 12);
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
    showText(cr, box.left + box.width / 2.0, box.top + box.height / 2.0,
             "no complete block of 1024 samples", Align::centre);
  } else {
    SurfacePointer image = waterfallImage(rows);
    cairo_set_source_surface(cr, image.get(), box.left, box.top);
    cairo_paint(cr);
  }
  frame(cr, box);
  frequencyAxis(cr, box);

  // Ticks above the waterfall where the spectrum marks the band and a crossing.
  const bool hasBand = picture.passband && picture.passband->lowBin >= 1 &&
                       picture.passband->lowBin <= picture.passband->highBin &&
                       picture.passband->highBin <= pictureBins;
  if (hasBand) {
    setColour(cr, bandInk);
    const double left = plot_layout::xOfBin(picture.passband->lowBin - 0.5);
    const double right = plot_layout::xOfBin(picture.passband->highBin + 0.5);
    cairo_rectangle(cr, left, box.top - 6.0, std::max(right - left, 1.0), 4.0);
    cairo_fill(cr);
  }
  if (validBin(picture.crossingBin)) {
    setColour(cr, crossingInk);
    verticalLine(cr, plot_layout::xOfBin(*picture.crossingBin), box.top - 9.0, box.top - 1.0, 2.0);
  }

  // Time runs down: the start at the top, the end of the last whole block at the bottom.
  const double seconds = static_cast<double>(total) * 1024.0 / 8000.0;
  setFont(cr, 10);
  setColour(cr, ink);
  cairo_set_line_width(cr, 1.0);
  for (int quarter = 0; quarter <= 4 && total > 0; ++quarter) {
    const double y = std::floor(box.top + box.height * quarter / 4.0) + 0.5;
    cairo_move_to(cr, box.left - 5.0, y);
    cairo_line_to(cr, box.left - 0.5, y);
    cairo_stroke(cr);
    showText(cr, box.left - 8.0, y + 3.5, secondsText(seconds * quarter / 4.0), Align::right);
  }
  cairo_save(cr);
  cairo_translate(cr, 16.0, box.top + box.height / 2.0);
  cairo_rotate(cr, -std::numbers::pi / 2.0);
  showText(cr, 0.0, 0.0, "time", Align::centre);
  cairo_restore(cr);

  std::string rowsText = "frequency (Hz)";
  if (total > 0) {
    rowsText += "     waterfall: " + std::to_string(count) + (count == 1 ? " row" : " rows") +
                " of " + std::to_string(rows.blocksPerRow()) +
                (rows.blocksPerRow() == 1 ? " block" : " blocks") + " (" +
                formatted("%.3g s", static_cast<double>(rows.blocksPerRow()) * 1024.0 / 8000.0) +
                ") each";
  }
  showText(cr, box.left + box.width / 2.0, box.bottom() + 32.0, rowsText, Align::centre);
}

// The key between the panels: what each curve is, and the waterfall's colours.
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
  showText(cr, x, y, std::to_string(static_cast<int>(plot_layout::waterfallFloorDb)));
  x += textWidth(cr, std::to_string(static_cast<int>(plot_layout::waterfallFloorDb))) + 4.0;
  const double keyWidth = 120.0;
  cairo_pattern_t* ramp = cairo_pattern_create_linear(x, 0.0, x + keyWidth, 0.0);
  for (const ColourStop& stop : waterfallStops)
    cairo_pattern_add_color_stop_rgb(ramp, stop.t, stop.r, stop.g, stop.b);
  cairo_set_source(cr, ramp);
  cairo_pattern_destroy(ramp);
  cairo_rectangle(cr, x, y - 9.0, keyWidth, 10.0);
  cairo_fill(cr);
  setColour(cr, ink);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, x - 0.5, y - 9.5, keyWidth + 1.0, 11.0);
  cairo_stroke(cr);
  showText(cr, x + keyWidth + 4.0, y, "0");
}

// The whole picture; the context's status tells whether it all went well.
void drawAll(cairo_t* cr, const SurveyPicture& picture, const std::string& title) {
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_paint(cr);
  drawTitle(cr, title);
  drawSpectrum(cr, picture);
  drawLegend(cr);
  drawWaterfall(cr, picture);
}

// ---------------------------------------------------------------- output

enum class Format { png, svg };

std::optional<Format> formatOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (extension == "png") return Format::png;
  if (extension == "svg") return Format::svg;
  return std::nullopt;
}

cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
  auto& file = *static_cast<plot_detail::ReplacingFile*>(closure);
  return file.write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// Passes the SVG through, with a <title> element right after the opening <svg ...> tag
// (cairo draws text as glyph outlines, so this is the text a reader or viewer can find).
struct SvgTitler {
  plot_detail::ReplacingFile& file;
  std::string titleElement;
  int state = 0;  // 0 looking for "<svg", 1 looking for its '>', 2 title written
  std::size_t matched = 0;
};

cairo_status_t writeSvg(void* closure, const unsigned char* data, unsigned int length) {
  auto& titler = *static_cast<SvgTitler*>(closure);
  static constexpr char opening[] = "<svg";
  std::size_t start = 0;
  for (std::size_t i = 0; i < length && titler.state < 2; ++i) {
    const char c = static_cast<char>(data[i]);
    if (titler.state == 0) {
      titler.matched = c == opening[titler.matched] ? titler.matched + 1 : (c == '<' ? 1 : 0);
      if (titler.matched == 4) titler.state = 1;
    } else if (c == '>') {
      if (!titler.file.write(data + start, i + 1 - start) ||
          !titler.file.write(titler.titleElement.data(), titler.titleElement.size())) {
        return CAIRO_STATUS_WRITE_ERROR;
      }
      start = i + 1;
      titler.state = 2;
    }
  }
  return titler.file.write(data + start, length - start) ? CAIRO_STATUS_SUCCESS
                                                         : CAIRO_STATUS_WRITE_ERROR;
}

DrawOutcome failed(const std::string& error) { return DrawOutcome{false, error}; }

}  // namespace

void releaseDrawingCaches() {
  cairo_debug_reset_static_data();
  FcFini();
}

std::string pictureTitle(const SurveyPicture& picture) {
  std::string title = picture.fileName + "  (" + lengthText(picture.lengthSeconds) + ")";
  if (!picture.decision.empty()) title += "  " + picture.decision;
  if (picture.packFactor)
    title += (picture.decision.empty() ? "  factor " : ", factor ") +
             std::to_string(*picture.packFactor);
  return cleanText(title);
}

DrawOutcome drawSurveyPicture(const SurveyPicture& picture, const std::string& path) {
  const std::optional<Format> format = formatOf(path);
  if (!format) return failed("cannot draw " + cleanText(path) + ": a picture's name must end in .png or .svg");

  plot_detail::ReplacingFile file(path);
  if (!file.isOpen()) return failed(cleanText(file.error()));
  const std::string title = pictureTitle(picture);

  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  if (*format == Format::png) {
    SurfacePointer surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, plot_layout::width, plot_layout::height),
        &cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    drawAll(cr, picture, title);
    status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS) {
      status = cairo_surface_write_to_png_stream(surface.get(), writeToFile, &file);
    }
  } else {
    SvgTitler titler{file, "\n<title>" + xmlEscaped(title) + "</title>"};
    SurfacePointer surface(cairo_svg_surface_create_for_stream(
                               writeSvg, &titler, plot_layout::width, plot_layout::height),
                           &cairo_surface_destroy);
    cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
    cairo_t* cr = cairo_create(surface.get());
    drawAll(cr, picture, title);
    status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface.get());
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
  }

  if (status != CAIRO_STATUS_SUCCESS) {
    // A failed write has the file's own reason; anything else is cairo's.
    const std::string reason =
        file.error().empty()
            ? "cannot draw " + cleanText(path) + ": " + cairo_status_to_string(status)
            : cleanText(file.error());
    return failed(reason);
  }
  if (!file.commit()) return failed(cleanText(file.error()));
  return DrawOutcome{true, {}};
}

}  // namespace quillo
