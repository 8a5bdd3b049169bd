#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "format/sampling.h"
#include "plot/picture_layout.h"
#include "plot/waterfall_rows.h"

namespace quillo {

// The survey's bins 1 ... 512 (bin n is transform term n - 1, at (n - 1) * 7.8125 Hz).
inline constexpr std::int32_t pictureBins = fftLength / 2;

struct PassbandBins {
  std::int32_t lowBin = 0;
  std::int32_t highBin = 0;
};

// Everything one picture shows, as plain values. Bins are numbered 1 ... 512 as the
// survey numbers them; the spectra hold bin n at index n - 1. A bin outside 1 ... 512
// is not drawn, and neither are non-finite or negative powers (they sit on the floor).
struct SurveyPicture {
  std::string fileName;        // shown as given (bytes that are not UTF-8 become '?')
  double lengthSeconds = 0.0;  // the recording's length
  // What was decided, without the factor: "narrow band", "wide band",
  // "refused: strong signal outside passband", ...
  std::string decision;
  std::optional<std::int32_t> packFactor;  // appended to the title as ", factor N"

  std::array<float, pictureBins> powerSum{};   // summed over all blocks
  std::array<float, pictureBins> powerPeak{};  // the largest of any single block
  std::optional<PassbandBins> passband;
  std::optional<std::int32_t> peakBin;  // the strongest bin of powerPeak
  std::optional<std::int32_t> rmsBin;   // the strongest bin of powerSum ("max RMS")
  // The strongest summed and single-block powers: the survey's thresholds are 1/20, 1/40
  // and 1/100 of these, and each spectrum is drawn in dB relative to its own.
  float strongestSum = 0.0f;
  float strongestPeak = 0.0f;
  std::optional<std::int32_t> crossingBin;  // a bin outside the band that was too strong
  std::optional<std::int32_t> centreBin;    // a packed file's centre: c * 7.8125 Hz

  WaterfallRows waterfall;
};

struct DrawOutcome {
  bool written = false;
  // One line saying what failed, when nothing was written; it names the file
  // ("cannot write p.png: No space left on device").
  std::string error;
  explicit operator bool() const { return written; }
};

// Draws the picture into `path`: PNG or SVG by the name's extension (".png" or ".svg",
// any case; anything else is an error). The picture is drawn to a new file (unnamed where
// the file system allows it) that replaces `path` only when complete, so `path` ends
// either as the whole picture (replacing what was there) or untouched, and no temporary
// file is left, not even by a signal that ends the program.
DrawOutcome drawSurveyPicture(const SurveyPicture& picture, const std::string& path);

// Gives back what cairo and the font library keep between drawings (the fonts found and
// loaded). Call it once after the last drawing, with no cairo object left, before the
// program ends: leak checkers report those caches otherwise. Drawing afterwards still
// works; it loads the fonts again.
void releaseDrawingCaches();

// The title line of the picture: "NAME  (5.1 s)  DECISION, factor N", the decision and
// the factor left out when not given; bytes that are not UTF-8 and controls become '?'.
std::string pictureTitle(const SurveyPicture& picture);

}  // namespace quillo
