// What converting costs: a weak keyed tone in noise, recorded in 16 bits at 12 kHz and at
// 48 kHz, packed and unpacked by the binary, comes back as clean as the best 8-bit
// conversion of the same recording does through the same binary.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/audio_files.h"
#include "tests/support/program_runner.h"
#include "tests/support/signal_measures.h"

namespace quillo {
namespace {

using testing::Bytes;
using testing::RunResult;
using testing::TempFolder;

constexpr double kBinHz = 8000.0 / 1024.0;
constexpr double kToneHz = 710.0;
constexpr double kToneAmplitude = 0.031623;  // -30 dBFS
constexpr double kNoiseRms = 0.01;           // -40 dBFS, white over the recording's band
constexpr double kSeconds = 20.0;

// Keyed slowly, as weak-signal beacons are: 0.5 s on, 0.5 s off, each edge a raised
// cosine of 0.1 s.
double keying(double t) {
  if (t < 0.0) return 0.0;
  const double u = std::fmod(t, 1.0);
  if (u >= 0.5) return 0.0;
  const double edge = 0.1;
  const double fromEdge = std::min(u, 0.5 - u);
  return fromEdge >= edge ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * fromEdge / edge);
}

Bytes keyedInNoise(int rate) {
  // Uniform noise in -1 ... 1 has an RMS of 1 / sqrt(3).
  auto noise = std::make_shared<testing::NoiseSource>(29);
  const double noiseScale = kNoiseRms * std::sqrt(3.0);
  return testing::writeRecording(
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, rate, static_cast<std::int64_t>(kSeconds * rate),
       [=](std::int64_t j, int) {
         const double t = static_cast<double>(j) / rate;
         return kToneAmplitude * keying(t) * std::sin(2.0 * std::numbers::pi * kToneHz * t) +
                noiseScale * noise->next();
       },
       ""});
}

RunResult cli(const TempFolder& folder, std::vector<std::string> args) {
  testing::RunOptions options;
  options.args = std::move(args);
  return testing::runQuillo(folder.path(), "", options);
}

// The recording packed and unpacked exactly (8000 Hz 8-bit) by the binary: the rebuilt
// samples, signed.
std::vector<double> rebuilt(const std::string& name, const Bytes& recording) {
  TempFolder folder;
  folder.write(name, recording);
  const RunResult packed = cli(folder, {"pack", "-q", name});
  EXPECT_EQ(packed.status, 0) << packed.err;
  const RunResult unpacked = cli(folder, {"unpack", "-q", "--exact", "-o", "back.WAV", "rec.QLO"});
  EXPECT_EQ(unpacked.status, 0) << unpacked.err;
  return testing::signedSamples(folder.read("back.WAV"));
}

// The keyed carrier's share of the rebuild, as the pack's and the unpack's filters shaped
// its keying, against everything else in it: the noise the narrow band let through and
// the roundings. The filters reach at most two pairs of the largest factor (256 samples)
// either side, and delay the rebuild by up to as much again: the keying is fitted at
// delays 32 samples apart (a tenth of an edge) from -128 to 640. The ends, where the
// pack's windows reach past the recording, are left out.
double inBandSnrDb(const std::vector<double>& x) {
  std::vector<std::int64_t> delays;
  for (std::int64_t d = -128; d <= 640; d += 32) delays.push_back(d);
  return testing::keyedSnrDb(x, 8000, kToneHz, keying, delays, 4000);
}

TEST(RecordingQuality, AWeakKeyedToneComesBackAsFromTheBestConversion) {
  for (int rate : {12000, 48000}) {
    SCOPED_TRACE(rate);
    const Bytes source = keyedInNoise(rate);
    const testing::DecodedRecording decoded = testing::readRecording(source);
    ASSERT_TRUE(decoded.opened);
    const double sourceHz = testing::toneFrequency(decoded.samples, rate, 50, 3950, 4 * rate);
    ASSERT_NEAR(sourceHz, kToneHz, kBinHz);

    const std::vector<double> mine = rebuilt("rec.wav", source);
    const std::vector<double> best =
        rebuilt("rec.WAV", testing::bestClassicConversion(decoded.samples, rate));
    ASSERT_EQ(mine.size(), best.size());
    ASSERT_NEAR(static_cast<double>(mine.size()), kSeconds * 8000, 1.0);

    const double mineHz = testing::toneFrequency(mine, 8000, 50, 3950, 4 * 8000);
    const double bestHz = testing::toneFrequency(best, 8000, 50, 3950, 4 * 8000);
    EXPECT_NEAR(mineHz, sourceHz, kBinHz);
    EXPECT_NEAR(bestHz, sourceHz, kBinHz);
    const double mineSnr = inBandSnrDb(mine);
    const double bestSnr = inBandSnrDb(best);
    EXPECT_NEAR(mineSnr, bestSnr, 1.0);
    // The measure sees a poor conversion: every sixth sample of 48 kHz taken without a
    // filter folds the noise of 4 to 24 kHz into the band.
    if (rate == 48000) {
      std::vector<double> everySixth;
      for (std::size_t j = 0; j < decoded.samples.size(); j += 6) {
        everySixth.push_back(decoded.samples[j]);
      }
      const double poorSnr =
          inBandSnrDb(rebuilt("rec.WAV", testing::bestClassicConversion(everySixth, 8000)));
      EXPECT_LT(poorSnr, bestSnr - 3.0);
    }
    std::printf(
        "%d Hz: tone %.1f Hz, rebuilt %.1f Hz (best conversion %.1f Hz); in-band SNR %.2f dB "
        "(best conversion %.2f dB)\n",
        rate, sourceHz, mineHz, bestHz, mineSnr, bestSnr);
  }
}

}  // namespace
}  // namespace quillo
