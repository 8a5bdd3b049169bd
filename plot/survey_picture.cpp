/*
 * Draws a survey picture and writes it as PNG or SVG, chosen by the file name's extension. Both
 * formats run the same drawing code and send their bytes through a stream callback into one
 * ReplacingFile, which is committed only after drawing and writing have succeeded. PNG bytes are
 * written once the image is finished, while the SVG stream passes through a small state machine
 * that inserts a title element. Failures travel back as cairo statuses and become one line of text
 * at the end.
 */
#include "plot/survey_picture.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <memory>

#include "plot/picture_file.h"
#include "plot/picture_labels.h"
#include "plot/picture_text.h"
#include "plot/spectrum_panel.h"
#include "plot/waterfall_panel.h"

namespace quillo {

namespace {

using plot_detail::cleanText;
using SurfacePointer = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The whole picture; the context's status tells whether it all went well.
void drawAll(cairo_t* cr, const SurveyPicture& picture, const std::string& title) {
  // The white ground comes first, since it would cover anything painted earlier. A cairo context
  // keeps its first error and ignores later drawing, so one status check after the last panel is
  // enough.
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_paint(cr);
  plot_detail::drawTitle(cr, title);
  plot_detail::drawSpectrum(cr, picture);
  plot_detail::drawLegend(cr);
  plot_detail::drawWaterfall(cr, picture);
}

enum class Format { png, svg };

std::optional<Format> formatOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // Only the last path component counts, so the dot in "a.b/plot" is no extension; a name such as
  // ".png" has none either.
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
  // Both the file and this struct must outlive the surface that writes through them.
  plot_detail::ReplacingFile& file;
  std::string titleElement;
  int state = 0;  // 0 looking for "<svg", 1 looking for its '>', 2 title written
  // How much of "<svg" has been seen; kept between calls because cairo may split the tag across
  // two chunks.
  std::size_t matched = 0;
};

cairo_status_t writeTitledSvg(void* closure, const unsigned char* data, unsigned int length) {
  auto& titler = *static_cast<SvgTitler*>(closure);
  static constexpr char opening[] = "<svg";
  std::size_t start = 0;
  for (std::size_t i = 0; i < length && titler.state < 2; ++i) {
    const char c = static_cast<char>(data[i]);
    if (titler.state == 0) {
      // On a mismatch, '<' counts as a new first character, because it occurs nowhere else in the
      // pattern. "<?xml" thus goes to 1 and back to 0.
      titler.matched = c == opening[titler.matched] ? titler.matched + 1 : (c == '<' ? 1 : 0);
      if (titler.matched == 4) titler.state = 1;
    } else if (c == '>') {
      // The chunk goes out up to and including '>', then the title; the rest follows in the write
      // after the loop.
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

// Draws into a PNG image and writes it out; cairo's status of whichever failed first.
cairo_status_t writePng(const SurveyPicture& picture, const std::string& title,
                        plot_detail::ReplacingFile& file) {
  SurfacePointer surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, plot_layout::width, plot_layout::height),
      &cairo_surface_destroy);
  // If the surface could not be created, the context starts in an error state, which the status
  // check below reports.
  cairo_t* cr = cairo_create(surface.get());
  drawAll(cr, picture, title);
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status != CAIRO_STATUS_SUCCESS) return status;
  return cairo_surface_write_to_png_stream(surface.get(), writeToFile, &file);
}

// Draws onto an SVG surface that writes as it goes, the title put in after "<svg ...>".
cairo_status_t writeSvg(const SurveyPicture& picture, const std::string& title,
                        plot_detail::ReplacingFile& file) {
  // Declared before the surface so that it is destroyed after it: cairo may still call the writer
  // while the surface is being destroyed.
  SvgTitler titler{file, "\n<title>" + plot_detail::xmlEscaped(title) + "</title>"};
  SurfacePointer surface(cairo_svg_surface_create_for_stream(
                             writeTitledSvg, &titler, plot_layout::width, plot_layout::height),
                         &cairo_surface_destroy);
  cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
  cairo_t* cr = cairo_create(surface.get());
  drawAll(cr, picture, title);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  // Finishing makes cairo write the remaining output, so write errors may show only in the
  // surface's status afterwards. An earlier drawing error takes precedence.
  cairo_surface_finish(surface.get());
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
  return status;
}

}  // namespace

void releaseDrawingCaches() {
  // Cairo lets go of its cached fonts first, because they hold fontconfig objects that must be
  // released before FcFini.
  cairo_debug_reset_static_data();
  FcFini();
}

std::string pictureTitle(const SurveyPicture& picture) {
  std::string title =
      picture.fileName + "  (" + plot_detail::lengthText(picture.lengthSeconds) + ")";
  if (!picture.decision.empty()) title += "  " + picture.decision;
  // With a decision the title ends like "  narrow band, factor 4", without one like "  factor 4".
  if (picture.packFactor)
    title += (picture.decision.empty() ? "  factor " : ", factor ") +
             std::to_string(*picture.packFactor);
  return cleanText(title);
}

DrawOutcome drawSurveyPicture(const SurveyPicture& picture, const std::string& path) {
  // The name is checked before any file is opened.
  const std::optional<Format> format = formatOf(path);
  if (!format) return failed("cannot draw " + cleanText(path) + ": a picture's name must end in .png or .svg");

  plot_detail::ReplacingFile file(path);
  if (!file.isOpen()) return failed(cleanText(file.error()));
  const std::string title = pictureTitle(picture);
  const cairo_status_t status =
      *format == Format::png ? writePng(picture, title, file) : writeSvg(picture, title, file);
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
