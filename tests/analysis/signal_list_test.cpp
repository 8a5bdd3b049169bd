// The signals the survey saw: found at their true frequencies, with their levels, the
// hum told apart, and the noise floor measured in steps.
#include "analysis/signal_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "analysis/wav_source.h"
#include "io/memory_file_system.h"
#include "kernels/kernels.h"
#include "tests/support/twiddles.h"
#include "tests/support/recording.h"

namespace quillo {
namespace {

using testing::Bytes;

SurveyReport surveyOf(const Bytes& samples) {
  MemoryFileSystem files;
  files.add("in.WAV", testing::makeRecording(samples));
  ByteStream source(files.openExisting("in.WAV"), "in.WAV");
  WavHeader header;
  EXPECT_TRUE(readWavHeader(source, header));
  SurveyEvents quiet;
  SurveyReport report;
  surveySource(source, quiet, testing::builtTwiddles(), plainKernels(), report);
  return report;
}

TEST(SignalList, FindsEachToneAtItsTrueFrequencyWithItsLevel) {
  // 700 Hz, 1203 Hz at -4 dB, 350 Hz at -18 dB and 50 Hz hum at -6 dB, in noise of 2 steps rms.
  testing::NoiseSource noise(9);
  const double a = 40.0;  // all four together stay below full scale
  const Bytes samples = testing::synthesize(80000, [&](std::int32_t j) {
    return testing::toneValue(j, 700, a) + testing::toneValue(j, 1203, a * std::pow(10.0, -4.0 / 20)) +
           testing::toneValue(j, 350, a * std::pow(10.0, -18.0 / 20)) +
           testing::toneValue(j, 50, a * std::pow(10.0, -6.0 / 20)) + 2.0 * std::sqrt(3.0) * noise.next();
  });
  const SignalList list = findSignals(surveyOf(samples));
  struct Expected {
    double hz;
    double db;
    bool hum;
  };
  const Expected expected[] = {{50, -6, true}, {350, -18, false}, {700, 0, false}, {1203, -4, false}};
  ASSERT_EQ(list.signals.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].hz);
    EXPECT_NEAR(binTrueHz(list.signals[i].bin), expected[i].hz, 3.91);
    // Between bins a tone's power spreads over two: up to 4 dB off at a bin's edge.
    EXPECT_NEAR(list.signals[i].levelDb, expected[i].db, 4.0);
    EXPECT_EQ(list.signals[i].hum, expected[i].hum);
  }
  ASSERT_GE(list.strongest, 0);
  EXPECT_NEAR(binTrueHz(list.signals[static_cast<std::size_t>(list.strongest)].bin), 700, 3.91);
  // The noise and the rounding of the samples, sqrt(2^2 + 1/12) steps, and a little more:
  // without a window the strong tones leak into every bin.
  EXPECT_GT(list.noiseRmsSteps, 1.9);
  EXPECT_LT(list.noiseRmsSteps, 3.2);
}

TEST(SignalList, NoiseAloneHasNoSignalAndItsLevelInSteps) {
  for (double rms : {0.3, 1.0, 8.0}) {
    SCOPED_TRACE(rms);
    testing::NoiseSource noise(4);
    const Bytes samples = testing::synthesize(60000, [&](std::int32_t) { return rms * std::sqrt(3.0) * noise.next(); });
    const SignalList list = findSignals(surveyOf(samples));
    EXPECT_TRUE(list.signals.empty());
    EXPECT_EQ(list.strongest, -1);
    // Rounded to whole steps: the rounding adds 1/12 of a step squared (less for noise
    // much below a step, where most samples round to zero).
    EXPECT_NEAR(list.noiseRmsSteps, rms < 0.5 ? 0.3 : std::sqrt(rms * rms + 1.0 / 12.0), 0.3 * rms + 0.1);
    EXPECT_NEAR(list.rmsSteps, list.noiseRmsSteps, 0.1 * list.rmsSteps + 0.05);
  }
}

}  // namespace
}  // namespace quillo
