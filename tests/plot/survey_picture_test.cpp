// Pictures of a survey, read back as a person would: where the waterfall is brightest,
// whether its rows follow a keyed signal, whether a refusal's crossing bin is marked;
// and how the file is written: PNG or SVG by name, whole or not at all.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/fft.h"
#include "plot/survey_picture.h"
#include "tests/support/program_runner.h"
#include "tests/support/picture_reader.h"
#include "tests/support/recording.h"
#include "tests/support/twiddles.h"

namespace quillo {
namespace {

// Once every test has run, the fonts are given back, so that the leak checker of a
// sanitizer build finds nothing left.
class ReleaseCaches : public ::testing::Environment {
 public:
  void TearDown() override { releaseDrawingCaches(); }
};
[[maybe_unused]] ::testing::Environment* const releaseCaches =
    ::testing::AddGlobalTestEnvironment(new ReleaseCaches);

using testing::Bytes;
using testing::Decoded;
using testing::Rgb;
using testing::TempFolder;
namespace layout = plot_layout;

// A picture of a recording, put together as the survey sees it: every whole block
// transformed, bins 4 ... 512 summed and their single-block maxima kept.
SurveyPicture pictureOf(const Bytes& samples, const std::string& name) {
  SurveyPicture picture;
  picture.fileName = name;
  picture.lengthSeconds = static_cast<double>(samples.size()) / 8000.0;
  alignas(32) float power[waterfallTerms];
  for (std::size_t start = 0; start + fftLength <= samples.size(); start += fftLength) {
    blockPowers(samples.data() + start, testing::builtTwiddles(), power);
    picture.waterfall.addBlock(power);
    for (std::int32_t bin = 4; bin <= pictureBins; ++bin) {
      picture.powerSum[bin - 1] += power[bin - 1];
      picture.powerPeak[bin - 1] = std::max(picture.powerPeak[bin - 1], power[bin - 1]);
    }
  }
  for (std::int32_t bin = 1; bin <= pictureBins; ++bin) {
    if (picture.powerSum[bin - 1] > picture.strongestSum) {
      picture.strongestSum = picture.powerSum[bin - 1];
      picture.rmsBin = bin;
    }
    if (picture.powerPeak[bin - 1] > picture.strongestPeak) {
      picture.strongestPeak = picture.powerPeak[bin - 1];
      picture.peakBin = bin;
    }
  }
  return picture;
}

// The survey's bin nearest to a frequency: term round(hz / 7.8125), plus one.
std::int32_t binOf(double hz) {
  return static_cast<std::int32_t>(std::lround(hz / layout::binHz)) + 1;
}

// Draws and decodes, failing the test when either goes wrong.
Decoded drawn(const SurveyPicture& picture, const TempFolder& folder,
              const std::string& name = "p.png") {
  const DrawOutcome outcome = drawSurveyPicture(picture, (folder / name).string());
  EXPECT_TRUE(outcome.written) << outcome.error;
  Decoded decoded(folder / name);
  EXPECT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.width(), layout::width);
  EXPECT_EQ(decoded.height(), layout::height);
  return decoded;
}

// The pixels strictly inside a panel's frame.
int insideLeft(const layout::Box& box) { return static_cast<int>(box.left) + 1; }
int insideRight(const layout::Box& box) { return static_cast<int>(box.right()) - 1; }
int insideTop(const layout::Box& box) { return static_cast<int>(box.top) + 1; }
int insideBottom(const layout::Box& box) { return static_cast<int>(box.bottom()) - 1; }

bool isCrossingRed(const Rgb& c) { return c.r >= 200 && c.g <= 60 && c.b <= 60; }

std::vector<std::string> entriesOf(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ToneColumn : public ::testing::TestWithParam<double> {};

TEST_P(ToneColumn, IsTheBrightestColumnOfTheWaterfall) {
  const double hz = GetParam();
  const TempFolder folder;
  const Bytes samples = testing::synthesize(
      40 * fftLength, [&](std::int32_t j) { return testing::toneValue(j, hz, 60.0); });
  const Decoded picture = drawn(pictureOf(samples, "tone.WAV"), folder);

  const layout::Box& box = layout::waterfall;
  int brightest = -1;
  double brightestSum = -1.0;
  for (int x = insideLeft(box); x <= insideRight(box); ++x) {
    double sum = 0.0;
    for (int y = insideTop(box); y <= insideBottom(box); ++y) sum += picture.at(x, y).luminance();
    if (sum > brightestSum) {
      brightestSum = sum;
      brightest = x;
    }
  }
  // The centre of that pixel column within the column of the transform term nearest to
  // the tone (term k at k * 7.8125 Hz, 1.72 px wide), which a bin higher would miss.
  const double termHz = std::round(hz / layout::binHz) * layout::binHz;
  const double halfTerm = (layout::xOfHz(layout::binHz) - layout::xOfHz(0.0)) / 2.0;
  EXPECT_NEAR(brightest + 0.5, layout::xOfHz(termHz), halfTerm + 0.05);
  EXPECT_NEAR(brightest + 0.5, layout::xOfHz(hz), 2.0 * halfTerm);
  // White from top to bottom there: the tone is the strongest thing all along.
  EXPECT_GT(brightestSum / (insideBottom(box) - insideTop(box) + 1), 0.95);
}

INSTANTIATE_TEST_SUITE_P(Tones, ToneColumn, ::testing::Values(700.0, 1500.0, 3101.5625, 3995.0));

TEST(SurveyPicture, KeyedToneGivesAlternatingRows) {
  const TempFolder folder;
  testing::NoiseSource noise(7);
  // On in even blocks, off in odd ones, faint noise throughout.
  const Bytes samples = testing::synthesize(40 * fftLength, [&](std::int32_t j) {
    const bool on = (j / fftLength) % 2 == 0;
    return (on ? testing::toneValue(j, 700.0, 60.0) : 0.0) + 1.5 * noise.next();
  });
  const SurveyPicture picture = pictureOf(samples, "keyed.WAV");
  ASSERT_EQ(picture.waterfall.rowCount(), 40);
  const Decoded decoded = drawn(picture, folder);

  const layout::Box& box = layout::waterfall;
  const int x = static_cast<int>(layout::xOfHz(700.0));
  for (int row = 0; row < 40; ++row) {
    const int y = static_cast<int>(box.top + box.height * (row + 0.5) / 40.0);
    const double level = decoded.at(x, y).luminance();
    if (row % 2 == 0) {
      EXPECT_GT(level, 0.85) << "row " << row;
    } else {
      EXPECT_LT(level, 0.15) << "row " << row;
    }
  }
}

TEST(SurveyPicture, MarksTheBinThatCrossedOutsideTheBand) {
  const TempFolder folder;
  // A carrier at 700 Hz with a second one at 1500 Hz of a ninth of its power: outside
  // any band around 700 Hz and above 1/20.
  const Bytes samples = testing::synthesize(40 * fftLength, [](std::int32_t j) {
    return testing::toneValue(j, 700.0, 60.0) + testing::toneValue(j, 1500.0, 20.0);
  });
  SurveyPicture picture = pictureOf(samples, "two.WAV");
  picture.decision = "refused: strong signal outside passband";
  picture.passband = PassbandBins{binOf(700.0) - 3, binOf(700.0) + 3};
  const std::int32_t crossing = binOf(1500.0);
  ASSERT_GE(picture.powerSum[crossing - 1], picture.strongestSum / 20.0f);
  picture.crossingBin = crossing;

  const layout::Box& box = layout::spectrum;
  const int panelRows = insideBottom(box) - insideTop(box) + 1;
  auto redRows = [&](const Decoded& decoded, int x) {
    int count = 0;
    for (int y = insideTop(box); y <= insideBottom(box); ++y)
      count += isCrossingRed(decoded.at(x, y));
    return count;
  };

  const Decoded refused = drawn(picture, folder, "refused.png");
  // A red line through the panel at the crossing bin (behind the curves, whose spike
  // there covers part of it), and no other column mostly red.
  const int crossingX = static_cast<int>(layout::xOfBin(crossing));
  int best = 0;
  for (int x = crossingX - 2; x <= crossingX + 2; ++x) best = std::max(best, redRows(refused, x));
  EXPECT_GT(best, panelRows / 2);
  for (int x = insideLeft(box); x <= insideRight(box); ++x) {
    if (std::abs(x - crossingX) > 2) {
      ASSERT_LT(redRows(refused, x), panelRows / 5) << "x " << x;
    }
  }
  // Ticks at the same x above and below the spectrum and above the waterfall.
  for (const double y : {box.top - 4.0, box.bottom() + 4.0, layout::waterfall.top - 4.0}) {
    bool tick = false;
    for (int x = crossingX - 2; x <= crossingX + 2; ++x)
      tick = tick || isCrossingRed(refused.at(x, static_cast<int>(y)));
    EXPECT_TRUE(tick) << "y " << y;
  }

  // Without a crossing bin the colour appears nowhere.
  picture.crossingBin.reset();
  const Decoded plain = drawn(picture, folder, "plain.png");
  for (int y = 0; y < layout::height; ++y) {
    for (int x = 0; x < layout::width; ++x)
      ASSERT_FALSE(isCrossingRed(plain.at(x, y))) << x << ", " << y;
  }
}

TEST(SurveyPicture, ShadesThePassbandBetweenItsEdges) {
  const TempFolder folder;
  // A band with no grid line in it, and no markers drawn.
  SurveyPicture picture = pictureOf(testing::tone(20 * fftLength, 1200.0, 60.0), "t.WAV");
  picture.passband = PassbandBins{binOf(1200.0) - 10, binOf(1200.0) + 12};
  picture.peakBin.reset();
  picture.rmsBin.reset();
  const Decoded decoded = drawn(picture, folder);

  // Along a line above 0 dB, where no curve or label goes, the shade covers the two edge
  // bins and what lies between: pixel by pixel, the share of the shade (217, 242, 217)
  // over white adds up to that width, and none of it lies elsewhere.
  const layout::Box& box = layout::spectrum;
  const int y = static_cast<int>(box.top) + 2;
  const double left = layout::xOfBin(picture.passband->lowBin - 0.5);
  const double right = layout::xOfBin(picture.passband->highBin + 0.5);
  double covered = 0.0;
  for (int x = insideLeft(box); x <= insideRight(box); ++x) {
    const Rgb c = decoded.at(x, y);
    const double share = c.g > c.r ? (255.0 - c.r) / (255.0 - 217.0) : 0.0;
    if (x + 1 <= left || x >= right) {
      ASSERT_EQ(share, 0.0) << "x " << x;
    }
    covered += share;
  }
  EXPECT_NEAR(covered, right - left, 0.3);
}

TEST(SurveyPicture, HostileValuesStayOnTheFloor) {
  const TempFolder folder;
  SurveyPicture picture;
  picture.fileName = "\xff\xfe broken \xc3(.WAV";  // not UTF-8
  picture.lengthSeconds = std::numeric_limits<double>::quiet_NaN();
  picture.decision = "refused: no signal";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (std::int32_t bin = 1; bin <= pictureBins; ++bin) {
    const float values[] = {0.0f, -1.0f, nan, inf, -inf};
    picture.powerSum[bin - 1] = values[bin % 5];
    picture.powerPeak[bin - 1] = values[(bin + 1) % 5];
  }
  picture.strongestSum = 0.0f;
  picture.strongestPeak = nan;
  picture.peakBin = 0;
  picture.rmsBin = 513;
  picture.passband = PassbandBins{300, 20};
  picture.centreBin = -7;
  std::vector<float> block(waterfallTerms);
  for (int b = 0; b < 12; ++b) {
    for (std::int32_t k = 0; k < waterfallTerms; ++k) block[k] = (k + b) % 3 == 0 ? 0.0f : -5.0f;
    picture.waterfall.addBlock(block.data());
  }

  const Decoded decoded = drawn(picture, folder);
  // The waterfall is black all over: nothing above the floor.
  const layout::Box& fall = layout::waterfall;
  for (int y = insideTop(fall); y <= insideBottom(fall); ++y) {
    for (int x = insideLeft(fall); x <= insideRight(fall); ++x) {
      const Rgb c = decoded.at(x, y);
      ASSERT_EQ(c.r + c.g + c.b, 0) << x << ", " << y;
    }
  }
  // Both curves lie on the bottom of the spectrum: their colours appear nowhere above it.
  const layout::Box& box = layout::spectrum;
  for (int y = insideTop(box); y <= insideBottom(box) - 3; ++y) {
    for (int x = insideLeft(box); x <= insideRight(box); ++x) {
      const Rgb c = decoded.at(x, y);
      const bool blue = c.b > c.r + 60 && c.b > c.g + 60;
      const bool orange = c.r > c.b + 60 && c.g > c.b + 30;
      ASSERT_FALSE(blue || orange) << x << ", " << y;
    }
  }
}

TEST(SurveyPicture, TitleNamesTheFileLengthDecisionAndFactor) {
  SurveyPicture picture;
  picture.fileName = "keyed.WAV";
  picture.decision = "narrow band";
  picture.packFactor = 32;
  const struct {
    double seconds;
    const char* title;
  } cases[] = {
      {5.12, "keyed.WAV  (5.1 s)  narrow band, factor 32"},
      {125.0, "keyed.WAV  (2 min 05 s)  narrow band, factor 32"},
      {11230.0, "keyed.WAV  (3 h 07 min)  narrow band, factor 32"},
  };
  for (const auto& c : cases) {
    picture.lengthSeconds = c.seconds;
    EXPECT_EQ(pictureTitle(picture), c.title);
  }
  picture.packFactor.reset();
  picture.decision = "refused: bandwidth too large";
  picture.fileName = "tab\there.WAV";
  picture.lengthSeconds = 5.0;
  EXPECT_EQ(pictureTitle(picture), "tab?here.WAV  (5.0 s)  refused: bandwidth too large");
  picture.decision.clear();
  EXPECT_EQ(pictureTitle(picture), "tab?here.WAV  (5.0 s)");
}

TEST(SurveyPicture, SvgIsXmlWithTheTitle) {
  const TempFolder folder;
  SurveyPicture picture = pictureOf(testing::tone(20 * fftLength, 700.0, 60.0), "a&b<c>.WAV");
  picture.decision = "narrow band";
  picture.packFactor = 32;
  picture.passband = PassbandBins{binOf(700.0) - 3, binOf(700.0) + 3};
  picture.centreBin = binOf(700.0);
  const DrawOutcome outcome = drawSurveyPicture(picture, (folder / "p.svg").string());
  ASSERT_TRUE(outcome.written) << outcome.error;

  const std::string text = testing::toString(folder.read("p.svg"));
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  const std::size_t svg = text.find("<svg");
  ASSERT_NE(svg, std::string::npos);
  EXPECT_NE(text.find("width=\"1000px\"", svg), std::string::npos);
  EXPECT_NE(text.find("height=\"700px\"", svg), std::string::npos);
  const std::string title = "<title>a&amp;b&lt;c&gt;.WAV  (2.6 s)  narrow band, factor 32</title>";
  const std::size_t at = text.find(title);
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(svg, at);
  EXPECT_EQ(text.find("<title>", at + 1), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '<'), std::count(text.begin(), text.end(), '>'));
  const std::string end = "</svg>";
  const std::size_t last = text.find_last_not_of("\n");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(text.substr(last + 1 - end.size(), end.size()), end);
  // The waterfall goes in as an embedded image.
  EXPECT_NE(text.find("data:image/png;base64,"), std::string::npos);
}

TEST(SurveyPicture, FormatComesFromTheExtension) {
  const SurveyPicture picture = pictureOf(testing::tone(12 * fftLength, 700.0, 60.0), "t.WAV");
  const struct {
    const char* name;
    const char* starts;  // the file's first bytes, or nullptr for an error
  } cases[] = {
      {"p.png", "\x89PNG"}, {"p.PNG", "\x89PNG"}, {"p.Svg", "<?xml"}, {"p.tar.svg", "<?xml"},
      {"p.jpg", nullptr},   {"p", nullptr},       {".png", nullptr},  {"p.png.txt", nullptr},
      {"p.pn", nullptr},    {"png", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const DrawOutcome outcome = drawSurveyPicture(picture, (folder / c.name).string());
    if (c.starts == nullptr) {
      EXPECT_FALSE(outcome.written);
      EXPECT_NE(outcome.error.find(".png or .svg"), std::string::npos) << outcome.error;
      EXPECT_TRUE(entriesOf(folder).empty());
    } else {
      ASSERT_TRUE(outcome.written) << outcome.error;
      EXPECT_EQ(entriesOf(folder), std::vector<std::string>{c.name});
      EXPECT_EQ(testing::toString(folder.read(c.name)).rfind(c.starts, 0), 0u);
    }
  }
}

TEST(SurveyPicture, ReplacesAnOlderFileWhole) {
  const TempFolder folder;
  folder.write("p.png", testing::toBytes("an older picture"));
  drawn(pictureOf(testing::tone(12 * fftLength, 700.0, 60.0), "t.WAV"), folder);
  EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"p.png"});
}

TEST(SurveyPicture, UnwritablePlacesGiveAnErrorAndLeaveNothing) {
  const SurveyPicture picture = pictureOf(testing::tone(12 * fftLength, 700.0, 60.0), "t.WAV");
  {
    const TempFolder folder;
    const DrawOutcome outcome = drawSurveyPicture(picture, (folder / "missing" / "p.png").string());
    EXPECT_FALSE(outcome.written);
    EXPECT_NE(outcome.error.find("missing/p.png"), std::string::npos) << outcome.error;
    EXPECT_TRUE(entriesOf(folder).empty());
  }
  {
    // A folder under the picture's name stays as it was.
    const TempFolder folder;
    std::filesystem::create_directory(folder / "p.svg");
    const DrawOutcome outcome = drawSurveyPicture(picture, (folder / "p.svg").string());
    EXPECT_FALSE(outcome.written);
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"p.svg"});
    EXPECT_TRUE(std::filesystem::is_empty(folder / "p.svg"));
  }
}

TEST(SurveyPicture, AWriteThatFailsHalfWayLeavesNothing) {
  const SurveyPicture picture = pictureOf(testing::tone(12 * fftLength, 700.0, 60.0), "t.WAV");
  for (const char* name : {"p.png", "p.svg"}) {
    SCOPED_TRACE(name);
    const TempFolder folder;
    folder.write(name, testing::toBytes("kept"));
    // In a child whose files may not grow beyond 4 KiB; it reports by its exit status.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      const DrawOutcome outcome = drawSurveyPicture(picture, (folder / name).string());
      releaseDrawingCaches();
      _exit(!outcome.written && outcome.error.find("cannot write") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{name});
    EXPECT_EQ(testing::toString(folder.read(name)), "kept");
  }
}

}  // namespace
}  // namespace quillo
