// Where a picture puts what it marks, measured from hertz: each expected x comes from the
// frequency axis as the picture documents it (0 Hz at the spectrum's left edge, 4000 Hz
// at its right edge, linear between) and from the tone's frequency, never from the
// plot's own bin-to-pixel functions. Neighbouring bins lie 1.68 px apart, so a mark one
// bin off lands in another pixel column and fails here.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "kernels/fft.h"
#include "plot/survey_picture.h"
#include "tests/support/picture_reader.h"
#include "tests/support/program_runner.h"
#include "tests/support/recording.h"
#include "tests/support/twiddles.h"

namespace quillo {
namespace {

class ReleaseCaches : public ::testing::Environment {
 public:
  void TearDown() override { releaseDrawingCaches(); }
};
[[maybe_unused]] ::testing::Environment* const releaseCaches =
    ::testing::AddGlobalTestEnvironment(new ReleaseCaches);

using testing::Decoded;
using testing::Rgb;
using testing::TempFolder;
namespace layout = plot_layout;

// The transform of 1024 samples at 8000 Hz has its terms 8000 / 1024 Hz apart; the
// survey numbers term k as bin k + 1.
constexpr double termSpacingHz = 8000.0 / 1024.0;
constexpr double axisTopHz = 4000.0;

// The x of a frequency on the documented axis.
double xAt(double hz) { return layout::spectrum.left + layout::spectrum.width * hz / axisTopHz; }

std::int32_t surveyBinAt(double hz) {
  return static_cast<std::int32_t>(std::lround(hz / termSpacingHz)) + 1;
}

// A steady tone surveyed as the program does: every block transformed, bins 4 ... 512
// summed and their single-block maxima kept, the strongest of each found; no marker set.
SurveyPicture tonePicture(double hz) {
  SurveyPicture picture;
  picture.fileName = "tone.WAV";
  const testing::Bytes samples = testing::tone(16 * fftLength, hz, 60.0);
  alignas(32) float power[waterfallTerms];
  for (std::size_t start = 0; start + fftLength <= samples.size(); start += fftLength) {
    blockPowers(samples.data() + start, testing::builtTwiddles(), power);
    picture.waterfall.addBlock(power);
    for (std::int32_t bin = 4; bin <= pictureBins; ++bin) {
      picture.powerSum[bin - 1] += power[bin - 1];
      picture.powerPeak[bin - 1] = std::max(picture.powerPeak[bin - 1], power[bin - 1]);
    }
  }
  picture.strongestSum = *std::max_element(picture.powerSum.begin(), picture.powerSum.end());
  picture.strongestPeak = *std::max_element(picture.powerPeak.begin(), picture.powerPeak.end());
  return picture;
}

Decoded drawn(const SurveyPicture& picture, const TempFolder& folder, const std::string& name) {
  const DrawOutcome outcome = drawSurveyPicture(picture, (folder / name).string());
  EXPECT_TRUE(outcome.written) << outcome.error;
  return Decoded(folder / name);
}

bool near(const Rgb& c, int r, int g, int b) {
  return std::abs(c.r - r) <= 12 && std::abs(c.g - g) <= 12 && std::abs(c.b - b) <= 12;
}

using Ink = std::function<bool(const Rgb&)>;

// The columns of the spectrum panel in which `ink` fills more than `share` of the rows.
std::set<int> linesOf(const Decoded& picture, const Ink& ink, double share) {
  const layout::Box& box = layout::spectrum;
  const int top = static_cast<int>(box.top) + 1;
  const int bottom = static_cast<int>(box.bottom()) - 1;
  std::set<int> columns;
  for (int x = static_cast<int>(box.left) + 1; x < static_cast<int>(box.right()); ++x) {
    int rows = 0;
    for (int y = top; y <= bottom; ++y) rows += ink(picture.at(x, y));
    if (rows > share * (bottom - top + 1)) columns.insert(x);
  }
  return columns;
}

// The one column a 1 px line stands in, or -1 when there is not exactly one.
int onlyColumn(const std::set<int>& columns) { return columns.size() == 1 ? *columns.begin() : -1; }

// Tones on a term of the transform, between the grid lines at every 500 Hz.
const double toneHz[] = {90 * termSpacingHz, 154 * termSpacingHz, 397 * termSpacingHz};

class MarkPositions : public ::testing::TestWithParam<double> {};

TEST_P(MarkPositions, PeakMarkerAndCurvesStandAtTheTone) {
  const double hz = GetParam();
  const double x = xAt(hz);
  const TempFolder folder;
  SurveyPicture picture = tonePicture(hz);
  ASSERT_EQ(picture.powerPeak[surveyBinAt(hz) - 1], picture.strongestPeak);

  // Without markers: the apex of each curve, the highest pixel of its ink in the panel;
  // the peak curve seen alone, with the summed one on the floor.
  const Decoded bare = drawn(picture, folder, "bare.png");
  SurveyPicture peakOnly = picture;
  peakOnly.powerSum.fill(0.0f);
  peakOnly.strongestSum = 0.0f;
  const Decoded peakAlone = drawn(peakOnly, folder, "peak-alone.png");
  const struct {
    const Decoded& decoded;
    Ink ink;
  } curves[] = {
      {bare, [](const Rgb& c) { return c.b > c.r + 60 && c.b > c.g + 60; }},  // summed
      {peakAlone, [](const Rgb& c) { return c.r > c.b + 60 && c.g > c.b + 30; }},
  };
  const layout::Box& box = layout::spectrum;
  for (const auto& curve : curves) {
    int apexX = -1;
    int apexY = static_cast<int>(box.bottom());
    for (int x0 = static_cast<int>(box.left) + 1; x0 < static_cast<int>(box.right()); ++x0) {
      for (int y = static_cast<int>(box.top) + 1; y < apexY; ++y) {
        if (curve.ink(curve.decoded.at(x0, y))) {
          apexX = x0;
          apexY = y;
        }
      }
    }
    EXPECT_NEAR(apexX + 0.5, x, 1.0);
    // At 0 dB: 4 dB below the panel's top, of the 84 dB it spans.
    EXPECT_NEAR(apexY, box.top + box.height * 4.0 / 84.0, 2.0);
  }

  // The waterfall's brightest column.
  const layout::Box& fall = layout::waterfall;
  int brightest = -1;
  double brightestSum = -1.0;
  for (int x0 = static_cast<int>(fall.left) + 1; x0 < static_cast<int>(fall.right()); ++x0) {
    double sum = 0.0;
    for (int y = static_cast<int>(fall.top) + 1; y < static_cast<int>(fall.bottom()); ++y)
      sum += bare.at(x0, y).luminance();
    if (sum > brightestSum) {
      brightestSum = sum;
      brightest = x0;
    }
  }
  EXPECT_NEAR(brightest + 0.5, x, 1.0);

  // The peak marker: a solid line of its own ink (191, 102, 0), drawn over the curves.
  picture.peakBin = surveyBinAt(hz);
  const Decoded marked = drawn(picture, folder, "peak.png");
  const int column = onlyColumn(linesOf(
      marked, [](const Rgb& c) { return near(c, 191, 102, 0); }, 0.9));
  EXPECT_NEAR(column + 0.5, x, 1.0);
}

TEST_P(MarkPositions, CentreMarkerStandsAtItsCarrier) {
  // A packed file's centre c is the carrier it was mixed with: c * 7.8125 Hz, the tone
  // itself when the centre is the tone's term.
  const double hz = GetParam();
  const TempFolder folder;
  SurveyPicture picture = tonePicture(hz);
  picture.centreBin = static_cast<std::int32_t>(std::lround(hz / termSpacingHz));
  const Decoded decoded = drawn(picture, folder, "centre.png");
  // Long dashes, 8 px on and 4 off, in (140, 38, 166).
  const int column = onlyColumn(linesOf(
      decoded, [](const Rgb& c) { return near(c, 140, 38, 166); }, 0.5));
  EXPECT_NEAR(column + 0.5, xAt(hz), 1.0);
}

TEST_P(MarkPositions, CrossingLineAndTicksStandAtTheCrossingBin) {
  // A crossing 195 Hz above the tone, where the curves lie low (the samples' rounding
  // noise reaches a quarter of the panel up).
  const double hz = GetParam() + 25 * termSpacingHz;
  const TempFolder folder;
  SurveyPicture picture = tonePicture(GetParam());
  picture.crossingBin = surveyBinAt(hz);
  const Decoded decoded = drawn(picture, folder, "crossing.png");
  auto red = [](const Rgb& c) { return c.r >= 200 && c.g <= 60 && c.b <= 60; };

  // 2 px wide, centred on the pixel boundary nearest to the frequency.
  const int boundary = static_cast<int>(std::lround(xAt(hz)));
  EXPECT_EQ(linesOf(decoded, red, 0.5), (std::set<int>{boundary - 1, boundary}));
  // The ticks above and below the spectrum and above the waterfall, nothing else red.
  for (const double y :
       {layout::spectrum.top - 4.0, layout::spectrum.bottom() + 4.0, layout::waterfall.top - 4.0}) {
    std::set<int> columns;
    for (int x0 = 0; x0 < layout::width; ++x0) {
      if (red(decoded.at(x0, static_cast<int>(y)))) columns.insert(x0);
    }
    EXPECT_EQ(columns, (std::set<int>{boundary - 1, boundary})) << "y " << y;
  }
}

TEST_P(MarkPositions, PassbandShadeAndTickCoverItsBinsWhole) {
  // Three bins below the tone to four above: from half a term below the lowest term to
  // half a term above the highest.
  const double hz = GetParam();
  const TempFolder folder;
  SurveyPicture picture = tonePicture(hz);
  picture.passband = PassbandBins{surveyBinAt(hz) - 3, surveyBinAt(hz) + 4};
  const Decoded decoded = drawn(picture, folder, "band.png");
  const double left = xAt(hz - 3.5 * termSpacingHz);
  const double right = xAt(hz + 4.5 * termSpacingHz);

  // Pixel by pixel, the share of each column the band covers; on the line above 0 dB the
  // shade (217, 242, 217) is over white, and the tick above the waterfall (26, 115, 26)
  // over the picture's white.
  const struct {
    int y;
    int shadeRed;
  } lines[] = {{static_cast<int>(layout::spectrum.top) + 2, 217},
               {static_cast<int>(layout::waterfall.top) - 4, 26}};
  for (const auto& line : lines) {
    SCOPED_TRACE(line.y);
    for (int x0 = static_cast<int>(left) - 3; x0 <= static_cast<int>(right) + 3; ++x0) {
      const Rgb c = decoded.at(x0, line.y);
      const double share = (255.0 - c.r) / (255.0 - line.shadeRed);
      const double expected =
          std::clamp(std::min(right, x0 + 1.0) - std::max(left, x0 + 0.0), 0.0, 1.0);
      EXPECT_NEAR(share, expected, 0.1) << "x " << x0;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tones, MarkPositions, ::testing::ValuesIn(toneHz));

}  // namespace
}  // namespace quillo
