#include "plot/waterfall_panel.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "plot/picture_marks.h"
#include "plot/picture_text.h"

namespace quillo::plot_detail {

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

namespace {

using SurfacePointer = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The colour of every row and term, row r's term k at r * 512 + k, the strongest mean
// of any being white.
std::vector<std::uint32_t> rowColours(const WaterfallRows& rows) {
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
  return colours;
}

// The transform term each pixel column shows: the one nearest to the frequency at the
// column's centre, as the spectrum's axis has it.
std::vector<std::int32_t> termOfColumns(int width) {
  std::vector<std::int32_t> terms(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    const double hz = (x + 0.5) * plot_layout::topHz / width;
    terms[static_cast<std::size_t>(x)] =
        static_cast<std::int32_t>(std::floor(hz / plot_layout::binHz + 0.5));
  }
  return terms;
}

// The waterfall in the panel's own pixels, so that every viewer shows the same sharp
// cells (an SVG viewer would smooth a small image scaled up). Pixel row y shows the row
// holding the block at its centre, so rows take the height of the blocks they hold and
// a last row of fewer blocks is thinner.
SurfacePointer waterfallImage(const WaterfallRows& rows) {
  const Box& box = plot_layout::waterfall;
  const int width = static_cast<int>(box.width);
  const int height = static_cast<int>(box.height);
  SurfacePointer image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                       &cairo_surface_destroy);
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return image;

  const std::int32_t count = rows.rowCount();
  const std::vector<std::uint32_t> colours = rowColours(rows);
  const std::vector<std::int32_t> termOfColumn = termOfColumns(width);
  cairo_surface_flush(image.get());
  unsigned char* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  const auto total = static_cast<double>(rows.totalBlocks());
  for (int y = 0; y < height; ++y) {
    const auto block = static_cast<std::int64_t>((y + 0.5) * total / height);
    const auto row =
        static_cast<std::int32_t>(std::min<std::int64_t>(block / rows.blocksPerRow(), count - 1));
    const std::uint32_t* rowColour =
        colours.data() + static_cast<std::size_t>(row) * waterfallTerms;
    auto* pixel = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::int32_t term = termOfColumn[static_cast<std::size_t>(x)];
      pixel[x] = term < waterfallTerms ? rowColour[term] : 0;  // above the last term: black
    }
  }
  cairo_surface_mark_dirty(image.get());
  return image;
}

// The panel's black ground, and the rows on it or the reason there are none.
void drawRows(cairo_t* cr, const Box& box, const WaterfallRows& rows) {
  cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
  cairo_rectangle(cr, box.left, box.top, box.width, box.height);
  cairo_fill(cr);
  if (rows.totalBlocks() == 0) {
    setFont(cr, 12);
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
    showText(cr, box.left + box.width / 2.0, box.top + box.height / 2.0,
             "no complete block of " + std::to_string(fftLength) + " samples", Align::centre);
    return;
  }
  SurfacePointer image = waterfallImage(rows);
  cairo_set_source_surface(cr, image.get(), box.left, box.top);
  cairo_paint(cr);
}

// Time runs down: the start at the top, the end of the last whole block at the bottom.
void drawTimeAxis(cairo_t* cr, const Box& box, std::int64_t totalBlocks) {
  const double seconds = blockSeconds(totalBlocks);
  setFont(cr, 10);
  setColour(cr, ink);
  cairo_set_line_width(cr, 1.0);
  for (int quarter = 0; quarter <= 4 && totalBlocks > 0; ++quarter) {
    const double y = std::floor(box.top + box.height * quarter / 4.0) + 0.5;
    leftTick(cr, box, y);
    showText(cr, box.left - 8.0, y + 3.5, secondsText(seconds * quarter / 4.0), Align::right);
  }
  showSideways(cr, box, "time");
}

// The frequency axis's name, and how many blocks the rows hold.
std::string captionOf(const WaterfallRows& rows) {
  std::string caption = "frequency (Hz)";
  if (rows.totalBlocks() == 0) return caption;
  const std::int32_t count = rows.rowCount();
  const std::int64_t perRow = rows.blocksPerRow();
  return caption + "     waterfall: " + std::to_string(count) + (count == 1 ? " row" : " rows") +
         " of " + std::to_string(perRow) + (perRow == 1 ? " block" : " blocks") + " (" +
         formatted("%.3g s", blockSeconds(perRow)) + ") each";
}

}  // namespace

void drawWaterfall(cairo_t* cr, const SurveyPicture& picture) {
  const Box& box = plot_layout::waterfall;
  const WaterfallRows& rows = picture.waterfall;
  drawRows(cr, box, rows);
  frame(cr, box);
  frequencyAxis(cr, box);

  // Ticks above the waterfall where the spectrum marks the band and a crossing.
  if (const std::optional<Span> band = bandSpan(picture)) {
    fillBand(cr, *band, bandInk, box.top - 6.0, 4.0);
  }
  if (validBin(picture.crossingBin)) {
    crossingLine(cr, *picture.crossingBin, box.top - 9.0, box.top - 1.0);
  }

  drawTimeAxis(cr, box, rows.totalBlocks());
  showText(cr, box.left + box.width / 2.0, box.bottom() + 32.0, captionOf(rows), Align::centre);
}

}  // namespace quillo::plot_detail
