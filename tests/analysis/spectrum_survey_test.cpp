// The survey on recordings in memory: the exact console bytes, the outcome, the result
// and the final sample count.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/spectrum_survey.h"
#include "driver/console.h"
#include "driver/dialogue_events.h"
#include "io/memory_file_system.h"
#include "tests/support/kernel_params.h"
#include "tests/support/recording.h"
#include "tests/support/twiddles.h"

namespace quillo {
namespace {

using testing::Bytes;
using testing::noiseBytes;
using testing::synthesize;
using testing::tone;
using testing::toneValue;

constexpr std::int32_t noLimit = std::numeric_limits<std::int32_t>::max();

struct Surveyed {
  SurveyOutcome outcome;
  SurveyResult result;
  std::string console;
  std::int32_t sampleCount;
  std::int32_t crossingBin = 0;
};

// The survey over `samples`, as if they followed the header of TEST.WAV.
std::unique_ptr<Surveyed> survey(const Bytes& samples, std::int32_t sampleLimit = noLimit,
                                 std::int64_t readErrorAt = -1,
                                 const Kernels& kernels = testing::testKernels()) {
  auto file = makeMemoryFile(samples, -1, readErrorAt);
  ByteStream wavUnit(makeMemoryDevice(file), "TEST.WAV");
  std::istringstream in;
  std::ostringstream out;
  Console console(in, out);
  auto surveyed = std::make_unique<Surveyed>();
  // The dialogue's lines around the survey, as the program prints them.
  console.printMessage(Msg::singleBlank);
  ConsoleSurveyEvents events(console, "TEST.");
  SurveyReport report;
  surveyed->outcome =
      surveySource(wavUnit, events, testing::builtTwiddles(), kernels, report, sampleLimit);
  printSurveyReport(console, surveyed->outcome, report);
  surveyed->sampleCount = report.sampleCount;
  surveyed->crossingBin = report.crossingBin;
  // The band as the dialogue reports it: for a passband it shows.
  if (surveyed->outcome == SurveyOutcome::packable ||
      surveyed->outcome == SurveyOutcome::bandwidthTooLarge) {
    surveyed->result = report.band;
  }
  surveyed->console = out.str();
  return surveyed;
}

auto fields(const SurveyResult& r) {
  return std::tuple{r.passbandLowBin, r.passbandHighBin, r.peakBin, r.rmsBin, r.bandwidthPercent};
}

const char* outcomeName(SurveyOutcome outcome) {
  switch (outcome) {
    case SurveyOutcome::packable: return "packable";
    case SurveyOutcome::tooSmall: return "tooSmall";
    case SurveyOutcome::tooLarge: return "tooLarge";
    case SurveyOutcome::noSignal: return "noSignal";
    case SurveyOutcome::strongSignalOutside: return "strongSignalOutside";
    case SurveyOutcome::bandwidthTooLarge: return "bandwidthTooLarge";
  }
  return "?";
}

// The steady 1000 Hz tone: byte j is the nearest integer to 100 cos(2 pi j / 8), plus 128.
Bytes tone1000(std::int32_t count) { return tone(count, 1000.0, 100.0); }

// 100 blocks of a 1000 Hz tone; block 50 also carries a 3000 Hz tone of the same amplitude.
Bytes burstAt3000() {
  return synthesize(100 * 1024, [](std::int32_t j) {
    double value = toneValue(j, 1000.0, 60.0);
    if (j / 1024 == 50) value += toneValue(j, 3000.0, 60.0);
    return value;
  });
}

// An impulse of height 100 at the start of every block: every bin gets the same
// power, to the bit.
Bytes impulsePerBlock(std::int32_t blocks) {
  Bytes samples(static_cast<std::size_t>(blocks) * 1024, 128);
  for (std::int32_t b = 0; b < blocks; ++b) samples[static_cast<std::size_t>(b) * 1024] = 228;
  return samples;
}

// A main tone of amplitude 100 and a weaker one of `ratio` times its amplitude.
Bytes twoTones(std::int32_t count, double mainHz, double weakHz, double ratio) {
  return synthesize(count, [=](std::int32_t j) {
    return toneValue(j, mainHz, 100.0) + toneValue(j, weakHz, 100.0 * ratio);
  });
}

// Weak tones on bins 89 and 151, ten bins (the edgeMargin) beyond the core of the band
// below, at these fractions of the power of the band's tones; a tone "in one block"
// sounds only during block 5.
struct WeakTones {
  double lowRatio;
  double highRatio;
  bool lowInOneBlock = false;
  bool highInOneBlock = false;
};

// Tones on every term of 99 ... 139 (bins 100 ... 140), the one on bin 120 a little
// stronger than the rest, so that the core is 99 ... 141, plus the weak tones.
Bytes toneBand(WeakTones weak) {
  const double binHz = 8000.0 / 1024.0;
  return synthesize(10240, [=](std::int32_t j) {
    double value = 0.0;
    for (int term = 99; term <= 139; ++term) {
      value += toneValue(j, term * binHz, term == 119 ? 7.0 : 6.0, 0.7 * term * term);
    }
    bool inBlock5 = j / 1024 == 5;
    if (!weak.lowInOneBlock || inBlock5) {
      value += toneValue(j, 88 * binHz, 6.0 * std::sqrt(weak.lowRatio));
    }
    if (!weak.highInOneBlock || inBlock5) {
      value += toneValue(j, 150 * binHz, 6.0 * std::sqrt(weak.highRatio));
    }
    return value;
  });
}

// Tones on every term of 60 ... lastTerm, the one on bin 120 a little stronger than
// the rest; the core reaches from bin 60 to bin lastTerm + 2.
Bytes wideBand(int lastTerm) {
  const double binHz = 8000.0 / 1024.0;
  return synthesize(10240, [=](std::int32_t j) {
    double value = 0.0;
    for (int term = 60; term <= lastTerm; ++term) {
      value += toneValue(j, term * binHz, term == 119 ? 3.5 : 3.0, 0.7 * term * term);
    }
    return value;
  });
}

// Blocks of one constant value each, alternating between 100 and 150.
Bytes constantBlocks(std::int32_t blocks) {
  Bytes samples;
  for (std::int32_t b = 0; b < blocks; ++b) samples.insert(samples.end(), 1024, b % 2 ? 150 : 100);
  return samples;
}

// Ten silent blocks, then noise in an unfinished block.
Bytes silenceThenShortNoise() {
  Bytes samples(10240, 128);
  Bytes tail = noiseBytes(1023, 3);
  samples.insert(samples.end(), tail.begin(), tail.end());
  return samples;
}

const std::string kBlank = " ";
const std::string kTenBlocks = "\rAnalysing TEST.WAV   10000\rAnalysing TEST.WAV   10240";

// The report lines of a band of tones whose strongest is on bin 120, 937 Hz.
std::string bandReport(const std::string& passbandHz, const std::string& percent) {
  return "\r\nAssuming  8000Hz sampling rate, Passband is " + passbandHz + "Hz." +
         "\r\nPeak amplitude at  937Hz. Max RMS at  937Hz."
         "\r\nBandwidth of signal is " +
         percent + " %";
}

const std::string kToneReport =
    "\r\nMax difference between consecutive points  71"
    "\r\nAssuming  8000Hz sampling rate, Passband is 1000 to 1015Hz."
    "\r\nPeak amplitude at 1007Hz. Max RMS at 1007Hz."
    "\r\nBandwidth of signal is  0 %";
const SurveyResult kTonePassband{128, 130, 129, 129, 0};

struct Case {
  const char* name;
  Bytes samples;
  SurveyOutcome outcome;
  std::string console;
  SurveyResult result{};          // left as it was where the survey refuses before its report
  std::int32_t sampleCount = -1;  // -1: every sample byte
  std::int32_t sampleLimit = noLimit;
  std::int64_t readErrorAt = -1;
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto s = survey(c.samples, c.sampleLimit, c.readErrorAt);
    EXPECT_EQ(outcomeName(s->outcome), std::string(outcomeName(c.outcome))) << c.name;
    EXPECT_EQ(s->console, c.console) << c.name;
    EXPECT_EQ(fields(s->result), fields(c.result)) << c.name;
    std::int32_t count =
        c.sampleCount >= 0 ? c.sampleCount : static_cast<std::int32_t>(c.samples.size());
    EXPECT_EQ(s->sampleCount, count) << c.name;
  }
}

TEST(SurveySource, WorkedExamples) {
  runCases({
      {.name = "1000 Hz tone over 10740 samples",
       .samples = tone1000(10740),
       .outcome = SurveyOutcome::packable,
       .console = kBlank + "\rAnalysing TEST.WAV   10000\rAnalysing TEST.WAV   10740" + kToneReport,
       .result = kTonePassband},
      {.name = "2500 Hz at 0.25 of the amplitude",
       .samples = twoTones(10740, 1000.0, 2500.0, 0.25),
       .outcome = SurveyOutcome::strongSignalOutside,
       .console = kBlank + "\rAnalysing TEST.WAV   10000\rAnalysing TEST.WAV   10740"
                           "\r\nMax difference between consecutive points 112"},
      {.name = "2500 Hz at 0.2 of the amplitude",
       .samples = twoTones(10740, 1000.0, 2500.0, 0.2),
       .outcome = SurveyOutcome::packable,
       .console = kBlank + "\rAnalysing TEST.WAV   10000\rAnalysing TEST.WAV   10740"
                           "\r\nMax difference between consecutive points 103"
                           "\r\nAssuming  8000Hz sampling rate, Passband is 1000 to 1015Hz."
                           "\r\nPeak amplitude at 1007Hz. Max RMS at 1007Hz."
                           "\r\nBandwidth of signal is  0 %",
       .result = kTonePassband},
      // Its powerSum is only 1/100 of the largest, but its powerPeak equals the largest.
      {.name = "3000 Hz during one block",
       .samples = burstAt3000(),
       .outcome = SurveyOutcome::strongSignalOutside,
       .console =
           kBlank +
           "\rAnalysing TEST.WAV   10000\rAnalysing TEST.WAV   20000\rAnalysing TEST.WAV   30000"
           "\rAnalysing TEST.WAV   40000\rAnalysing TEST.WAV   50000\rAnalysing TEST.WAV   60000"
           "\rAnalysing TEST.WAV   70000\rAnalysing TEST.WAV   80000\rAnalysing TEST.WAV   90000"
           "\rAnalysing TEST.WAV  100000\rAnalysing TEST.WAV  102400"
           "\r\nMax difference between consecutive points 120"},
      // Core 3 ... 512 and a margin of 127; no outside test, the upper edge being 512.
      {.name = "uniform random bytes",
       .samples = noiseBytes(10240, 99),
       .outcome = SurveyOutcome::bandwidthTooLarge,
       .console = kBlank + kTenBlocks +
                  "\r\nMax difference between consecutive points 254"
                  "\r\nAssuming  8000Hz sampling rate, Passband is   23 to 4000Hz."
                  "\r\nPeak amplitude at 2390Hz. Max RMS at 2390Hz."
                  "\r\nBandwidth of signal is 99 %",
       .result = {3, 512, 306, 306, 99}},
  });
}

TEST(SurveySource, SizeLimitsAndProgressLines) {
  runCases({
      {.name = "no samples behind the header",
       .samples = {},
       .outcome = SurveyOutcome::tooSmall,
       .console = kBlank + "\rAnalysing TEST.WAV       0"},
      {.name = "one byte short of ten blocks",
       .samples = tone1000(10239),
       .outcome = SurveyOutcome::tooSmall,
       .console = kBlank + "\rAnalysing TEST.WAV   10000\rAnalysing TEST.WAV   10239"},
      {.name = "ten complete blocks",
       .samples = tone1000(10240),
       .outcome = SurveyOutcome::packable,
       .console = kBlank + kTenBlocks + kToneReport,
       .result = kTonePassband},
      {.name = "the final count repeats the last progress line",
       .samples = tone1000(20000),
       .outcome = SurveyOutcome::packable,
       .console = kBlank +
                  "\rAnalysing TEST.WAV   10000\rAnalysing TEST.WAV   20000"
                  "\rAnalysing TEST.WAV   20000" +
                  kToneReport,
       .result = kTonePassband},
      {.name = "a read error ends the data short of ten blocks",
       .samples = tone1000(20000),
       .outcome = SurveyOutcome::tooSmall,
       .console = kBlank + "\rAnalysing TEST.WAV   10000\rAnalysing TEST.WAV   10239",
       .sampleCount = 10239,
       .readErrorAt = 10239},
      {.name = "a read error ends the data after ten blocks",
       .samples = tone1000(20000),
       .outcome = SurveyOutcome::packable,
       .console = kBlank + "\rAnalysing TEST.WAV   10000\rAnalysing TEST.WAV   15000" + kToneReport,
       .result = kTonePassband,
       .sampleCount = 15000,
       .readErrorAt = 15000},
      {.name = "as many samples as the count can hold",
       .samples = tone1000(10240),
       .outcome = SurveyOutcome::packable,
       .console = kBlank + kTenBlocks + kToneReport,
       .result = kTonePassband,
       .sampleLimit = 10240},
      {.name = "one sample more than the count can hold",
       .samples = tone1000(10241),
       .outcome = SurveyOutcome::tooLarge,
       .console = kBlank + "\rAnalysing TEST.WAV   10000",
       .sampleCount = 10240,
       .sampleLimit = 10240},
  });
}

TEST(SurveySource, PassbandEdgesAndTheOutsideTest) {
  runCases({
      {.name = "1000 Hz at 0.25 of a 2500 Hz tone",
       .samples = twoTones(10240, 2500.0, 1000.0, 0.25),
       .outcome = SurveyOutcome::strongSignalOutside,
       .console = kBlank + kTenBlocks + "\r\nMax difference between consecutive points 181"},
      {.name = "1000 Hz at 0.2 of a 2500 Hz tone",
       .samples = twoTones(10240, 2500.0, 1000.0, 0.2),
       .outcome = SurveyOutcome::packable,
       .console = kBlank + kTenBlocks +
                  "\r\nMax difference between consecutive points 178"
                  "\r\nAssuming  8000Hz sampling rate, Passband is 2500 to 2515Hz."
                  "\r\nPeak amplitude at 2507Hz. Max RMS at 2507Hz."
                  "\r\nBandwidth of signal is  0 %",
       .result = {320, 322, 321, 321, 0}},
      // With the upper edge at 512 the lower range is held to 1/100, not 1/20: a tone of
      // 1/30 of the power is too strong there.
      {.name = "1000 Hz at 1/30 of the power of a tone on bin 512",
       .samples = twoTones(10240, 511 * 8000.0 / 1024.0, 1000.0, std::sqrt(1.0 / 30.0)),
       .outcome = SurveyOutcome::strongSignalOutside,
       .console = kBlank + kTenBlocks + "\r\nMax difference between consecutive points 213"},
      {.name = "1000 Hz at 1/200 of the power of a tone on bin 512",
       .samples = twoTones(10240, 511 * 8000.0 / 1024.0, 1000.0, std::sqrt(1.0 / 200.0)),
       .outcome = SurveyOutcome::packable,
       .console = kBlank + kTenBlocks +
                  "\r\nMax difference between consecutive points 205"
                  "\r\nAssuming  8000Hz sampling rate, Passband is 3992 to 4000Hz."
                  "\r\nPeak amplitude at 4000Hz. Max RMS at 4000Hz."
                  "\r\nBandwidth of signal is  0 %",
       .result = {511, 512, 512, 512, 0}},
      // A bin at 1/35 of the largest sum is still above 1/40 and widens the core to
      // 128 ... 131; three bins are 0.59 %, shown rounded as 1 %.
      {.name = "a tone of 1/35 next to the 1000 Hz tone",
       .samples = twoTones(10240, 1000.0, 129 * 8000.0 / 1024.0, std::sqrt(1.0 / 35.0)),
       .outcome = SurveyOutcome::packable,
       .console = kBlank + kTenBlocks +
                  "\r\nMax difference between consecutive points  84"
                  "\r\nAssuming  8000Hz sampling rate, Passband is 1000 to 1023Hz."
                  "\r\nPeak amplitude at 1007Hz. Max RMS at 1007Hz."
                  "\r\nBandwidth of signal is  1 %",
       .result = {128, 131, 129, 129, 1}},
      // Edges 130 bins apart are 25 %, still packable; 131 bins are 26 %.
      {.name = "a band 130 bins wide",
       .samples = wideBand(188),
       .outcome = SurveyOutcome::packable,
       .console = kBlank + kTenBlocks + "\r\nMax difference between consecutive points  48" +
                  bandReport(" 468 to 1484", "25"),
       .result = {60, 190, 120, 120, 25}},
      {.name = "a band 131 bins wide",
       .samples = wideBand(189),
       .outcome = SurveyOutcome::bandwidthTooLarge,
       .console = kBlank + kTenBlocks + "\r\nMax difference between consecutive points  49" +
                  bandReport(" 468 to 1492", "26"),
       .result = {60, 191, 120, 120, 26}},
      // Core 99 ... 141, edgeMargin 10: weak tones of 1/50 (above 1/100 of the largest)
      // move the edges out to them; at 1/200 the edges stay at the core limits.
      {.name = "a band with weak tones at 1/50 on the margin",
       .samples = toneBand({.lowRatio = 1.0 / 50.0, .highRatio = 1.0 / 50.0}),
       .outcome = SurveyOutcome::packable,
       .console = kBlank + kTenBlocks + "\r\nMax difference between consecutive points  60" +
                  bandReport(" 695 to 1179", "12"),
       .result = {89, 151, 120, 120, 12}},
      {.name = "a band with weak tones at 1/200 on the margin",
       .samples = toneBand({.lowRatio = 1.0 / 200.0, .highRatio = 1.0 / 200.0}),
       .outcome = SurveyOutcome::packable,
       .console = kBlank + kTenBlocks + "\r\nMax difference between consecutive points  60" +
                  bandReport(" 773 to 1101", " 8"),
       .result = {99, 141, 120, 120, 8}},
      // A tone of 1/30 during one block of ten: only its powerPeak reaches 1/100.
      {.name = "a band with a short weak tone below it",
       .samples =
           toneBand({.lowRatio = 1.0 / 30.0, .highRatio = 1.0 / 200.0, .lowInOneBlock = true}),
       .outcome = SurveyOutcome::packable,
       .console = kBlank + kTenBlocks + "\r\nMax difference between consecutive points  60" +
                  bandReport(" 695 to 1101", "10"),
       .result = {89, 141, 120, 120, 10}},
      {.name = "a band with a short weak tone above it",
       .samples =
           toneBand({.lowRatio = 1.0 / 200.0, .highRatio = 1.0 / 30.0, .highInOneBlock = true}),
       .outcome = SurveyOutcome::packable,
       .console = kBlank + kTenBlocks + "\r\nMax difference between consecutive points  60" +
                  bandReport(" 773 to 1179", "10"),
       .result = {99, 151, 120, 120, 10}},
      // Both outside ranges include the edge bin: a tone there of 1/16 of the largest
      // power refuses the source, although the edge was moved out to take it in.
      {.name = "a band with a tone of 1/12 on its upper edge",
       .samples = toneBand({.lowRatio = 1.0 / 50.0, .highRatio = 1.0 / 12.0}),
       .outcome = SurveyOutcome::strongSignalOutside,
       .console = kBlank + kTenBlocks + "\r\nMax difference between consecutive points  60"},
      {.name = "a band with a tone of 1/12 on its lower edge",
       .samples = toneBand({.lowRatio = 1.0 / 12.0, .highRatio = 1.0 / 50.0}),
       .outcome = SurveyOutcome::strongSignalOutside,
       .console = kBlank + kTenBlocks + "\r\nMax difference between consecutive points  59"},
  });
}

TEST(SurveySource, TiesAndSourcesWithoutSignal) {
  runCases({
      // Every bin 4 ... 512 has the same power: the lowest bin is both rmsBin and peakBin.
      {.name = "equal power in every bin",
       .samples = impulsePerBlock(10),
       .outcome = SurveyOutcome::bandwidthTooLarge,
       .console = kBlank + kTenBlocks +
                  "\r\nMax difference between consecutive points 100"
                  "\r\nAssuming  8000Hz sampling rate, Passband is   23 to 4000Hz."
                  "\r\nPeak amplitude at   31Hz. Max RMS at   31Hz."
                  "\r\nBandwidth of signal is 99 %",
       .result = {3, 512, 4, 4, 99}},
      {.name = "all bytes equal",
       .samples = Bytes(10240, 77),
       .outcome = SurveyOutcome::noSignal,
       .console = kBlank + kTenBlocks + "\r\nMax difference between consecutive points   0"},
      // The steps between blocks are not examined, and each block alone is constant.
      {.name = "constant blocks of different values",
       .samples = constantBlocks(12),
       .outcome = SurveyOutcome::noSignal,
       .console = kBlank + "\rAnalysing TEST.WAV   10000\rAnalysing TEST.WAV   12288"
                           "\r\nMax difference between consecutive points   0"},
      {.name = "noise only in the unfinished last block",
       .samples = silenceThenShortNoise(),
       .outcome = SurveyOutcome::noSignal,
       .console = kBlank + "\rAnalysing TEST.WAV   10000\rAnalysing TEST.WAV   11263"
                           "\r\nMax difference between consecutive points   0"},
  });
}

// The passband's edges reach out from the core (the bins around the strongest whose sums
// keep to 1/40 of it) by at most a quarter of the core's width, to a bin at 1/100 of
// either maximum. A band of tones from 1562.5 Hz to 1773.4375 Hz (one every bin width,
// 7.8125 Hz) has its core limits on the first quiet bins, one bin width beyond the
// outermost tones: 29 bin widths apart, a margin of 7 whole bins. A weak tone (1/50 of a
// band tone's power) 7 bin widths beyond a limit widens the passband to its own bin; one
// 8 bin widths beyond is outside it, and too weak (below 1/20) to refuse the recording.
TEST(SurveySource, TheEdgeMarginIsAQuarterOfTheCoreWidth) {
  constexpr double binWidth = 8000.0 / 1024.0;
  constexpr double lowestHz = 1562.5;
  constexpr double highestHz = 1773.4375;
  // The bin of a frequency on the grid: term f / binWidth is bin f / binWidth + 1.
  auto binAt = [](double hz) { return static_cast<std::int32_t>(std::lround(hz / binWidth)) + 1; };
  const std::int32_t coreLow = binAt(lowestHz - binWidth);    // 200
  const std::int32_t coreHigh = binAt(highestHz + binWidth);  // 229
  auto band = [&](double weakHz) {
    return synthesize(10240, [=](std::int32_t j) {
      double value = 0.0;
      for (double hz = lowestHz; hz <= highestHz + binWidth / 2; hz += binWidth) {
        value += toneValue(j, hz, hz == 1601.5625 ? 7.0 : 6.0, 0.7 * hz * hz);
      }
      return value + toneValue(j, weakHz, 6.0 / std::sqrt(50.0));
    });
  };
  struct Row {
    const char* name;
    double weakHz;
    std::int32_t low;
    std::int32_t high;
  };
  const Row rows[] = {
      {"7 bins above the core", highestHz + 8 * binWidth, coreLow, binAt(highestHz + 8 * binWidth)},
      {"8 bins above the core", highestHz + 9 * binWidth, coreLow, coreHigh},
      {"7 bins below the core", lowestHz - 8 * binWidth, binAt(lowestHz - 8 * binWidth), coreHigh},
      {"8 bins below the core", lowestHz - 9 * binWidth, coreLow, coreHigh},
  };
  for (const Row& row : rows) {
    const auto s = survey(band(row.weakHz));
    ASSERT_EQ(s->outcome, SurveyOutcome::packable) << row.name;
    EXPECT_EQ(s->result.passbandLowBin, row.low) << row.name;
    EXPECT_EQ(s->result.passbandHighBin, row.high) << row.name;
  }
}

// The two limits of the survey, held from the outside with tones on the transform's
// terms (whole cycles per block, so that each tone's power falls in its own bin; power
// goes as the square of the amplitude): the core around the strongest bin reaches over a
// neighbour above 1/40 of it and stops on one below; a signal outside the passband
// refuses the recording from 1/20 of the strongest on, in the summed spectrum as in the
// peak one, and not below.
TEST(SurveySource, TheCoreKeepsToAFortiethAndTheRefusalStartsAtATwentieth) {
  constexpr double binWidth = 8000.0 / 1024.0;
  constexpr double mainHz = 90 * binWidth;  // 703.125 Hz, bin 91
  auto binAt = [](double hz) { return static_cast<std::int32_t>(std::lround(hz / binWidth)) + 1; };
  // The main tone in the first `mainBlocks` blocks of ten, the other in the last
  // `otherBlocks`.
  auto twoTones = [&](double otherHz, double powerRatio, std::int32_t mainBlocks = 10,
                      std::int32_t otherBlocks = 10) {
    return synthesize(10240, [=](std::int32_t j) {
      const double main = j / 1024 < mainBlocks ? toneValue(j, mainHz, 100.0) : 0.0;
      const double other =
          j / 1024 >= 10 - otherBlocks ? toneValue(j, otherHz, 100.0 / std::sqrt(powerRatio)) : 0.0;
      return main + other;
    });
  };

  // The neighbour one bin above: inside the core at 1/39.5, its edge at 1/40.5.
  const auto above = survey(twoTones(mainHz + binWidth, 39.5));
  ASSERT_EQ(above->outcome, SurveyOutcome::packable);
  EXPECT_EQ(above->result.passbandHighBin, binAt(mainHz + 2 * binWidth));
  const auto edge = survey(twoTones(mainHz + binWidth, 40.5));
  ASSERT_EQ(edge->outcome, SurveyOutcome::packable);
  EXPECT_EQ(edge->result.passbandHighBin, binAt(mainHz + binWidth));
  EXPECT_EQ(edge->result.passbandLowBin, above->result.passbandLowBin);

  // A station far outside the passband, steady: refused at 1/19.5 of the strongest, packed
  // at 1/20.5, by either spectrum.
  const double stationHz = 192 * binWidth;  // 1500 Hz
  const auto loud = survey(twoTones(stationHz, 19.5));
  EXPECT_EQ(loud->outcome, SurveyOutcome::strongSignalOutside);
  EXPECT_EQ(loud->crossingBin, binAt(stationHz));
  EXPECT_EQ(survey(twoTones(stationHz, 20.5))->outcome, SurveyOutcome::packable);
  // The main tone in five blocks of ten: the station's peak is 1/39 of the main tone's,
  // far below 1/20, and only its sum (over twice as many blocks) reaches 1/19.5.
  const auto summed = survey(twoTones(stationHz, 39.0, 5));
  EXPECT_EQ(summed->outcome, SurveyOutcome::strongSignalOutside);
  EXPECT_EQ(summed->crossingBin, binAt(stationHz));
  EXPECT_EQ(survey(twoTones(stationHz, 41.0, 5))->outcome, SurveyOutcome::packable);
  // The station in one block: its sum is a tenth of its peak, and only the peak refuses.
  const auto burst = survey(twoTones(stationHz, 19.5, 10, 1));
  EXPECT_EQ(burst->outcome, SurveyOutcome::strongSignalOutside);
  EXPECT_EQ(burst->crossingBin, binAt(stationHz));
  EXPECT_EQ(survey(twoTones(stationHz, 20.5, 10, 1))->outcome, SurveyOutcome::packable);
}

// Every kernel table gives the console bytes, the outcome and the result of the plain
// kernels, on recordings that exercise every part of the report; the largest step agrees with a plain count over the blocks, and a tone
// on a bin at either end of the vector runs is found on its bin.
class SurveySourceVariant : public testing::KernelTest {};

std::unique_ptr<Surveyed> surveyWith(const Kernels& kernels, const Bytes& samples,
                                     std::int64_t readErrorAt = -1) {
  return survey(samples, noLimit, readErrorAt, kernels);
}

// The largest step inside the complete blocks, as the survey defines it.
std::int32_t largestStepModel(const Bytes& samples) {
  std::int32_t largest = 0;
  for (std::size_t block = 0; block + 1024 <= samples.size(); block += 1024) {
    for (std::size_t n = 1; n < 1024; ++n) {
      largest = std::max(largest, std::abs(samples[block + n] - samples[block + n - 1]));
    }
  }
  return largest;
}

std::int32_t printedLargestStep(const std::string& console) {
  const std::string label = "Max difference between consecutive points";
  const std::size_t at = console.find(label);
  return at == std::string::npos ? -1 : std::stoi(console.substr(at + label.size(), 4));
}

TEST_P(SurveySourceVariant, SameReportAsThePlainKernels) {
  struct Recording {
    std::string name;
    Bytes samples;
    std::int64_t readErrorAt = -1;
  };
  std::vector<Recording> recordings = {
      {"1000 Hz tone", tone1000(10740)},
      {"burst at 3000 Hz", burstAt3000()},
      {"weak second tone", twoTones(10740, 1000.0, 2500.0, 0.2)},
      {"band with weak tones", toneBand({.lowRatio = 1.0 / 30.0, .highRatio = 1.0 / 30.0})},
      {"wide band", wideBand(160)},
      {"noise with progress lines", noiseBytes(123457, 8)},
      {"read error inside a block", noiseBytes(40000, 9), 15000},
      {"impulses", impulsePerBlock(12)},
      {"constant blocks", constantBlocks(11)},
      {"noise in the unfinished block", silenceThenShortNoise()},
  };
  // Tones on the first bins and the last ones, where the runs of eight end.
  for (std::int32_t bin : {4, 5, 11, 12, 13, 256, 505, 507, 508, 509, 511, 512}) {
    recordings.push_back({"tone on bin " + std::to_string(bin),
                          tone(10240, (bin - 1) * 8000.0 / 1024.0, 90.0, 0.3)});
  }
  // Steps at the edges of the runs of 32 byte pairs, and a larger one into a constant
  // block, across the block boundary, that must not count.
  for (std::size_t at : {1, 2, 31, 32, 33, 64, 991, 992, 993, 1000, 1022, 1023}) {
    Bytes samples = tone(10240, 1000.0, 20.0);
    samples[3 * 1024 + at] = static_cast<std::uint8_t>(samples[3 * 1024 + at - 1] + 90);
    std::fill(samples.begin() + 5 * 1024, samples.begin() + 6 * 1024, 255);
    recordings.push_back({"step at " + std::to_string(at), samples});
  }

  for (const Recording& r : recordings) {
    const auto expected = surveyWith(plainKernels(), r.samples, r.readErrorAt);
    const auto s = surveyWith(*GetParam(), r.samples, r.readErrorAt);
    EXPECT_EQ(s->console, expected->console) << r.name;
    EXPECT_EQ(outcomeName(s->outcome), std::string(outcomeName(expected->outcome))) << r.name;
    EXPECT_EQ(fields(s->result), fields(expected->result)) << r.name;
    EXPECT_EQ(s->sampleCount, expected->sampleCount) << r.name;
    const Bytes analysed(
        r.samples.begin(),
        r.samples.begin() +
            (r.readErrorAt >= 0 ? r.readErrorAt : static_cast<std::int64_t>(r.samples.size())));
    EXPECT_EQ(printedLargestStep(s->console), largestStepModel(analysed)) << r.name;
    if (r.name.rfind("tone on bin ", 0) == 0) {
      EXPECT_EQ(s->result.rmsBin, std::stoi(r.name.substr(12))) << r.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernelTable, SurveySourceVariant, testing::everyKernelTable(),
                         testing::kernelTableName);

}  // namespace
}  // namespace quillo
