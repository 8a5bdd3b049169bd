// Pictures from the command line, read back as a person would look at them.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "plot/survey_picture.h"
#include "tests/support/picture_reader.h"
#include "tests/support/program_runner.h"
#include "tests/support/recording.h"

namespace quillo {
namespace {

using testing::Bytes;
using testing::Decoded;
using testing::makeRecording;
using testing::RunOptions;
using testing::RunResult;
using testing::runQuillo;
using testing::synthesize;
using testing::TempFolder;
using testing::toneValue;
namespace layout = plot_layout;

RunResult cli(const TempFolder& folder, std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  return runQuillo(folder.path(), "", options);
}

// The x of the waterfall's brightest column, summed down the panel.
int brightestWaterfallColumn(const Decoded& picture) {
  const layout::Box& box = layout::waterfall;
  int bestX = 0;
  double best = -1.0;
  for (int x = static_cast<int>(box.left) + 1; x < static_cast<int>(box.right()); ++x) {
    double sum = 0.0;
    for (int y = static_cast<int>(box.top) + 1; y < static_cast<int>(box.bottom()); ++y) {
      sum += picture.at(x, y).luminance();
    }
    if (sum > best) {
      best = sum;
      bestX = x;
    }
  }
  return bestX;
}

bool isCrossingRed(const testing::Rgb& c) { return c.r >= 200 && c.g <= 60 && c.b <= 60; }

// A keyed 700 Hz tone: packing draws its picture from the one survey it runs, and the
// packed file's picture shows the rebuilt tone in the same column.
TEST(CommandLinePictures, PackAndInfoDrawTheToneWhereItIs) {
  TempFolder folder;
  folder.write("tone.WAV", makeRecording(synthesize(40 * 1024, [](std::int32_t j) {
                 return (j / 2048) % 2 == 0 ? toneValue(j, 700.0, 60.0) : 0.0;
               })));
  TempFolder plain;
  plain.write("tone.WAV", folder.read("tone.WAV"));
  // The footers keep the source's time: the same in both folders, the same bytes.
  ASSERT_TRUE(testing::setModificationTime(folder / "tone.WAV", 1700000000, 0));
  ASSERT_TRUE(testing::setModificationTime(plain / "tone.WAV", 1700000000, 0));
  ASSERT_EQ(cli(plain, {"pack", "tone.WAV"}).status, 0);

  RunResult packed = cli(folder, {"pack", "--plot", "tone.png", "tone.WAV"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(folder.read("tone.QLO"), plain.read("tone.QLO"));
  const int toneX = static_cast<int>(layout::xOfHz(700.0));
  for (const std::string shown : {"tone.png", "rebuilt.png"}) {
    if (shown == "rebuilt.png") {
      RunResult info = cli(folder, {"info", "--plot", "rebuilt.png", "tone.QLO"});
      ASSERT_EQ(info.status, 0) << info.err;
    }
    Decoded picture(folder / shown);
    ASSERT_TRUE(picture.ok()) << shown;
    EXPECT_NEAR(brightestWaterfallColumn(picture), toneX, 4) << shown;
  }
}

// A refusal for a strong signal outside the band: the picture marks the bin that
// crossed, at the frequency the JSON report names.
TEST(CommandLinePictures, RefusalMarksTheCrossingBin) {
  TempFolder folder;
  folder.write("two.WAV", makeRecording(synthesize(40 * 1024, [](std::int32_t j) {
                 return toneValue(j, 700.0, 60.0) + toneValue(j, 1500.0, 20.0);
               })));
  RunResult info = cli(folder, {"info", "--json", "--plot", "two.png", "two.WAV"});
  ASSERT_EQ(info.status, 0) << info.err;
  const auto at = info.out.find("\"crossingHz\": ");
  ASSERT_NE(at, std::string::npos) << info.out;
  const int crossingHz = std::atoi(info.out.c_str() + at + 14);
  EXPECT_NEAR(crossingHz, 1500, 16);
  RunResult pack = cli(folder, {"pack", "--plot", "pack.png", "two.WAV"});
  EXPECT_EQ(pack.status, 1);
  for (const char* shown : {"two.png", "pack.png"}) {
    Decoded picture(folder / shown);
    ASSERT_TRUE(picture.ok());
    // The reported hertz are the bin's number times the spacing; the line stands at
    // the bin's own frequency, one spacing lower.
    const int x = static_cast<int>(layout::xOfHz(crossingHz - layout::binHz));
    int red = 0;
    for (int dx = -3; dx <= 3; ++dx) {
      for (int y = static_cast<int>(layout::spectrum.top) + 1;
           y < static_cast<int>(layout::spectrum.bottom()); ++y) {
        red += isCrossingRed(picture.at(x + dx, y));
      }
    }
    EXPECT_GT(red, static_cast<int>(layout::spectrum.height) / 2) << shown;
  }
  EXPECT_FALSE(folder.exists("two.QLO"));
}

TEST(CommandLinePictures, BadPictureNamesFailTheFile) {
  TempFolder folder;
  folder.write("tone.WAV", makeRecording(synthesize(20 * 1024, [](std::int32_t j) {
                 return toneValue(j, 700.0, 60.0);
               })));
  RunResult r = cli(folder, {"info", "--plot", "tone.gif", "tone.WAV"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("quillo: tone.WAV: cannot draw tone.gif: ", 0), 0u) << r.err;
  RunResult two = cli(folder, {"info", "--plot", "x.png", "tone.WAV", "tone.WAV"});
  EXPECT_EQ(two.err, "quillo: option '--plot' draws the picture of one file only (see quillo --help)\n");
  EXPECT_EQ(two.status, 2);
}

}  // namespace
}  // namespace quillo
