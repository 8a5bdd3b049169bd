// What the command line says of the signals a survey saw, on recordings made here.
#include "cli/signal_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "analysis/wav_source.h"
#include "io/memory_file_system.h"
#include "kernels/kernels.h"
#include "tests/support/twiddles.h"
#include "tests/support/recording.h"

namespace quillo::cli {
namespace {

using testing::Bytes;

// One survey's results, kept together because the texts under test draw on all three; the signals
// are derived from the report, so the two must come from the same run.
struct Surveyed {
  SurveyOutcome outcome;
  SurveyReport report;
  SignalList signals;
};

// Runs the real survey on bare samples: they are wrapped as a recording in a memory folder, the
// header is read first so that the stream stands at the samples, and the survey then fills the
// report that findSignals reads. The header check is an EXPECT because a fatal assertion cannot be
// used in a function that returns a value.
Surveyed surveyOf(const Bytes& samples) {
  MemoryFileSystem files;
  files.add("in.WAV", testing::makeRecording(samples));
  ByteStream source(files.openExisting("in.WAV"), "in.WAV");
  WavHeader header;
  EXPECT_TRUE(readWavHeader(source, header));
  SurveyEvents quiet;
  Surveyed s;
  s.outcome = surveySource(source, quiet, testing::builtTwiddles(), plainKernels(), s.report);
  s.signals = findSignals(s.report);
  return s;
}

// Turns a level in dB into a factor on amplitude: -18 gives about 0.126, so a tone of 60 becomes
// one of about 7.6.
double amplitude(double db) { return std::pow(10.0, db / 20.0); }

// The numbers of "NAME at F Hz (L dB)" in a text, in order.
std::vector<std::pair<double, double>> namedLevels(const std::string& text) {
  std::vector<std::pair<double, double>> found;
  // Only a frequency directly followed by its level matches, so passband edges and the signal
  // named in a --band suggestion are not counted.
  const std::regex item(R"((\d+) Hz \((-?\d+) dB\))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), item); it != std::sregex_iterator(); ++it) {
    found.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
  }
  return found;
}

TEST(SignalTexts, TheDroppedSignalsAtTheirFrequenciesAndLevels) {
  const Bytes samples = testing::synthesize(80000, [](std::int32_t j) {
    return testing::toneValue(j, 700, 60) + testing::toneValue(j, 350, 60 * amplitude(-18)) +
           testing::toneValue(j, 1203, 60 * amplitude(-4));
  });
  const Surveyed s = surveyOf(samples);
  // The band 640 to 766 holds only the 700 Hz tone, the reference for the other two levels. The
  // weaker 350 Hz tone is expected first, so the order is by frequency, not by strength.
  const std::string text = droppedText(droppedSignals(s.signals, 640, 766));
  EXPECT_EQ(text.rfind("dropped: signals at ", 0), 0u) << text;
  const auto levels = namedLevels(text);
  ASSERT_EQ(levels.size(), 2u) << text;
  // Frequencies are reported by bins 7.8125 Hz apart, so the nearest one can lie up to 3.9 Hz from
  // the tone.
  EXPECT_NEAR(levels[0].first, 350, 4);
  EXPECT_NEAR(levels[0].second, -18, 4);
  EXPECT_NEAR(levels[1].first, 1203, 4);
  EXPECT_NEAR(levels[1].second, -4, 4);
  EXPECT_EQ(droppedJson(droppedSignals(s.signals, 640, 766)).find("{\"hz\": "), 1u);
  // Nothing dropped when the band holds them all.
  EXPECT_EQ(droppedText(droppedSignals(s.signals, 300, 1300)), "");
}

TEST(SignalTexts, ARefusalNamesTheStrongestSignalOutsideAndSuggestsABand) {
  // 1000 Hz, and 3150 Hz 3 dB below it: the classic text named the first crossing.
  const Bytes samples = testing::synthesize(80000, [](std::int32_t j) {
    // The weaker 2078 Hz tone lies between the other two, so a text naming the first signal above
    // the band instead of the strongest would fail here.
    return testing::toneValue(j, 1000, 50) + testing::toneValue(j, 3150, 50 * amplitude(-3)) +
           testing::toneValue(j, 2078, 50 * amplitude(-12));
  });
  const Surveyed s = surveyOf(samples);
  ASSERT_EQ(s.outcome, SurveyOutcome::strongSignalOutside);
  const std::string text = honestRefusal(s.outcome, s.report, s.signals);
  const auto levels = namedLevels(text);
  ASSERT_GE(levels.size(), 1u) << text;
  EXPECT_NEAR(levels[0].first, 3150, 4) << text;
  EXPECT_NEAR(levels[0].second, -3, 3) << text;
  EXPECT_NE(text.find("stands outside the passband"), std::string::npos) << text;
  EXPECT_NE(text.find("; try --band 910-1090 to keep the signal at 1000 Hz"), std::string::npos) << text;
  // The frequency named lies outside the passband stated.
  const std::regex passband(R"(passband (\d+) to (\d+) Hz)");
  // The match keeps iterators into the text, so the text has to outlive it.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, passband)) << text;
  EXPECT_TRUE(levels[0].first < std::stod(m[1]) || levels[0].first > std::stod(m[2])) << text;
}

TEST(SignalTexts, HumIsNamedAsHumAndTheSignalAboveItSuggested) {
  testing::NoiseSource noise(3);
  const Bytes samples = testing::synthesize(80000, [&](std::int32_t j) {
    return testing::toneValue(j, 50, 60) + testing::toneValue(j, 1530, 25) + 2 * noise.next();
  });
  const Surveyed s = surveyOf(samples);
  ASSERT_EQ(s.outcome, SurveyOutcome::strongSignalOutside);
  const std::string text = honestRefusal(s.outcome, s.report, s.signals);
  EXPECT_EQ(text.rfind("hum at ", 0), 0u) << text;
  EXPECT_NE(text.find("is the strongest signal"), std::string::npos) << text;
  // The tone is made at 1530 Hz but named by its nearest bin, 196 * 7.8125 = 1531.25 Hz.
  EXPECT_NE(text.find("; try --band 1440-1620 to keep the signal at 1531 Hz"), std::string::npos) << text;
}

TEST(SignalTexts, NearSilenceIsTooWeakAndNoiseIsTooWide) {
  testing::NoiseSource noise(5);
  // The survey's outcome is too large a bandwidth, yet the refusal must blame weakness: noise this
  // faint fills the band without being a signal worth packing.
  const Surveyed dither = surveyOf(testing::synthesize(60000, [&](std::int32_t) { return 0.9 * noise.next(); }));
  ASSERT_EQ(dither.outcome, SurveyOutcome::bandwidthTooLarge);
  EXPECT_EQ(honestRefusal(dither.outcome, dither.report, dither.signals).rfind("too weak to pack: ", 0), 0u);
  const Surveyed hiss = surveyOf(testing::noiseBytes(60000, 2));
  EXPECT_EQ(honestRefusal(hiss.outcome, hiss.report, hiss.signals), "bandwidth 99 %, too wide to pack");
  // 128 is the zero line of 8-bit samples, so this is complete silence.
  const Surveyed flat = surveyOf(Bytes(60000, 128));
  EXPECT_EQ(honestRefusal(flat.outcome, flat.report, flat.signals).rfind("too weak to pack", 0), 0u);
}

TEST(SignalTexts, FewLevelsAreSaid) {
  // One spike sets the peak, and the noise is left with half a step (or with four).
  // (The blocks have no window: a strong steady tone's leakage would hide so little noise.)
  for (double rms : {0.5, 4.0}) {
    SCOPED_TRACE(rms);
    testing::NoiseSource noise(8);
    const Surveyed s = surveyOf(testing::synthesize(60000, [&](std::int32_t j) {
      // The factor sqrt(3) suits draws spread evenly over -1 to 1, whose RMS is 1/sqrt(3), and so
      // makes rms the noise's level in steps.
      return (j == 30000 ? 120.0 : 0.0) + testing::toneValue(j, 700, 15) + rms * std::sqrt(3.0) * noise.next();
    }));
    const std::string text = levelsText(s.signals);
    if (rms < 2) {
      EXPECT_EQ(text.rfind("the 8-bit samples leave the noise at 0.", 0), 0u) << text;
    } else {
      EXPECT_EQ(text, "");
    }
  }
}

TEST(SignalTexts, SuggestedBandsPackAndStayInside) {
  Band band;
  // Bins count from 1, so 197 stands for 196 * 7.8125 = 1531.25 Hz.
  ASSERT_TRUE(suggestedBand(197, band));  // 1531 Hz
  EXPECT_EQ(band, (Band{1440, 1620}));
  ASSERT_TRUE(suggestedBand(5, band));  // 31 Hz
  // A band reaching 90 Hz below 31 Hz would start under zero, so its low edge is held at 0.
  EXPECT_EQ(band.lowHz, 0);
  EXPECT_EQ(trueHz(703.125), "703 Hz");
  EXPECT_EQ(binHzText(91), "703 Hz");
}

}  // namespace
}  // namespace quillo::cli
