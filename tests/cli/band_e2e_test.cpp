// --band through the real binary, each case in a fresh folder: narrow, wide, above
// 2000 Hz, refused and bad values; the dropped signals; what info says; and the
// resampled output of an unpacking, whose copies of the band are gone.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/audio_files.h"
#include "tests/support/program_runner.h"
#include "tests/support/recording.h"

namespace quillo {
namespace {

using testing::Bytes;
using testing::RunOptions;
using testing::RunResult;
using testing::runQuillo;
using testing::TempFolder;
using testing::toneValue;

RunResult cli(const TempFolder& folder, std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  return runQuillo(folder.path(), "", options);
}

double amplitude(double db) { return std::pow(10.0, db / 20.0); }

// A busy slot: 1530 Hz wanted, 1000 Hz 6 dB stronger, 350 Hz 12 dB weaker and a keyed
// 2500 Hz, in a little noise; 10 s at 8000 Hz.
Bytes busySlot() {
  testing::NoiseSource noise(21);
  return testing::makeRecording(testing::synthesize(80000, [&](std::int32_t j) {
    const bool on = (j / 6000) % 2 == 0;
    return toneValue(j, 1530, 25) + toneValue(j, 1000, 25 * amplitude(6)) +
           toneValue(j, 350, 25 * amplitude(-12)) + (on ? toneValue(j, 2500, 20) : 0.0) +
           1.5 * noise.next();
  }));
}

// The Blackman-Harris windowed amplitude at f Hz of samples taken at `rate`.
double amplitudeAt(const std::vector<double>& samples, double hz, double rate) {
  const std::size_t n = samples.size();
  double re = 0, im = 0, weights = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = samples[i];
    const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    const double a = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += w * v * std::cos(a);
    im -= w * v * std::sin(a);
    weights += w;
  }
  return 2.0 * std::sqrt(re * re + im * im) / weights;
}

// The same of the signed 8-bit samples of a classic recording.
double amplitudeAt(const Bytes& wav, double hz) {
  return amplitudeAt(testing::signedSamples(wav), hz, 8000.0);
}

std::int32_t int32At(const Bytes& b, std::size_t at) {
  return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(BandEndToEnd, NarrowBandAroundOneSignalOfABusySlot) {
  TempFolder folder;
  folder.write("slot.WAV", busySlot());
  // As recorded the slot is refused, and the refusal says what to do.
  const RunResult plain = cli(folder, {"pack", "slot.WAV"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("try --band "), std::string::npos) << plain.err;

  const RunResult r = cli(folder, {"pack", "--band", "1500-1560", "slot.WAV"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::regex line(R"(slot\.WAV -> slot\.QLO: band 1500-1560 Hz, narrow band at (\d+) Hz, factor (\d+), 80058 -> (\d+) bytes, dropped: signals at (.*)\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, line)) << r.out;
  EXPECT_NEAR(std::stod(m[1]), 1530, 4);
  const Bytes packed = folder.read("slot.QLO");
  EXPECT_EQ(std::to_string(packed.size()), m[3].str());
  ASSERT_EQ(packed[62], 'N');
  EXPECT_LT(std::fabs(int32At(packed, 63) * 7.8125 - 1530), 7.8125);
  EXPECT_EQ(std::to_string(int32At(packed, 67)), m[2].str());
  // Its footer records the band it keeps: the carrier +- 2000 / factor Hz.
  const double carrier = int32At(packed, 63) * 7.8125;
  const double halfWidth = 2000.0 / int32At(packed, 67);
  const RunResult info = cli(folder, {"info", "slot.QLO"});
  EXPECT_NE(info.out.find("  band kept " + std::to_string(static_cast<int>(std::floor(carrier - halfWidth))) + " to " +
                          std::to_string(static_cast<int>(std::ceil(carrier + halfWidth))) + " Hz\n"),
            std::string::npos)
      << info.out;
  // The dropped signals: 350 and 1000 Hz (and the keyed 2500 Hz), at their levels.
  const std::string dropped = m[4];
  for (const char* hz : {"352 Hz", "1000 Hz", "2500 Hz"}) EXPECT_NE(dropped.find(hz), std::string::npos) << dropped;

  // Unpacked, the wanted signal is there and the others are gone.
  const RunResult u = cli(folder, {"unpack", "-o", "back.WAV", "slot.QLO"});
  ASSERT_EQ(u.status, 0) << u.err;
  const Bytes back = folder.read("back.WAV");
  ASSERT_EQ(back.size(), 80058u);
  const double wanted = amplitudeAt(back, 1530);
  EXPECT_GT(wanted, 60.0);  // scaled towards full range
  for (double other : {350.0, 1000.0, 2500.0}) {
    EXPECT_LT(20 * std::log10(amplitudeAt(back, other) / wanted), -60.0) << other;
  }
}

TEST(BandEndToEnd, WideAboveTwoThousandRefusedAndBadValues) {
  TempFolder folder;
  folder.write("slot.WAV", busySlot());
  const RunResult wide = cli(folder, {"pack", "-o", "wide.QLO", "--band", "300-1800", "slot.WAV"});
  EXPECT_EQ(wide.status, 0) << wide.err;
  const Bytes widePacked = folder.read("wide.QLO");
  EXPECT_NE(wide.out.find(": band 300-1800 Hz, wide band, factor 2, 80058 -> " + std::to_string(widePacked.size()) + " bytes"),
            std::string::npos)
      << wide.out;
  EXPECT_EQ(widePacked[62], 'W');
  // The classic part is 73 + 80000 / 2 bytes; the footer follows.
  EXPECT_GT(widePacked.size(), 40073u);

  const RunResult high = cli(folder, {"pack", "-o", "high.QLO", "--band=2470-2530", "slot.WAV"});
  EXPECT_EQ(high.status, 0) << high.err;
  const std::regex line(R"(.*: band 2470-2530 Hz, narrow band at (\d+) Hz, factor (\d+), .*\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(high.out, m, line)) << high.out;
  EXPECT_NEAR(std::stod(m[1]), 2500, 8);

  const RunResult refused = cli(folder, {"pack", "-o", "no.QLO", "--band", "1500-2600", "slot.WAV"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "quillo: slot.WAV: band 1500-2600 Hz reaches above 2000 Hz and is too wide for narrow band "
                         "(at most 1000 Hz wide there), cannot pack\n");
  EXPECT_FALSE(folder.exists("no.QLO"));

  struct Bad {
    std::vector<std::string> args;
    std::string says;
  };
  const Bad bad[] = {
      {{"pack", "--band", "1620-1440", "slot.WAV"}, "low edge must lie below its high edge"},
      {{"pack", "--band", "0-4001", "slot.WAV"}, "outside 0 to 4000 Hz"},
      {{"info", "--band", "5000-6000", "slot.WAV"}, "outside 0 to 4000 Hz"},
      {{"pack", "--band", "abc", "slot.WAV"}, "--band needs LO-HI in whole hertz"},
      {{"pack", "--band", "1440.5-1620", "slot.WAV"}, "--band needs LO-HI in whole hertz"},
      {{"pack", "--band"}, "needs a value"},
      {{"unpack", "--band", "1440-1620", "slot.QLO"}, "does not belong to 'unpack'"},
  };
  for (const Bad& b : bad) {
    const RunResult r = cli(folder, b.args);
    EXPECT_EQ(r.status, 2) << b.args[2];
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{"high.QLO", "slot.WAV", "wide.QLO"}));
}

TEST(BandEndToEnd, InfoSaysWhatTheBandWouldPackAs) {
  TempFolder folder;
  folder.write("slot.WAV", busySlot());
  ASSERT_EQ(cli(folder, {"pack", "-o", "plain.QLO", "--band", "1500-1560", "slot.WAV"}).status, 0);
  const RunResult packed = cli(folder, {"info", "--band", "1500-1560", "plain.QLO"});
  EXPECT_EQ(packed.status, 2);
  EXPECT_EQ(packed.err, "quillo: plain.QLO: --band applies to recordings; a packed file keeps the band it was packed with\n");
  const RunResult r = cli(folder, {"info", "--json", "--band", "1500-1560", "slot.WAV"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* part : {"\"bandLowHz\": 1500", "\"bandHighHz\": 1560", "\"decision\": \"narrow\"",
                           "\"dropped\": [{\"hz\": 352, \"db\": "}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }
  // What pack then writes is the size info said.
  const std::regex bytes(R"("packedBytes": (\d+))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, bytes)) << r.out;
  ASSERT_EQ(cli(folder, {"pack", "--band", "1500-1560", "slot.WAV"}).status, 0);
  EXPECT_EQ(std::to_string(folder.read("slot.QLO").size()), m[1].str());
}

// A pack without --band says what its band leaves out too, and so does info.
TEST(BandEndToEnd, APlainPackNamesTheSignalsItDrops) {
  TempFolder folder;
  testing::NoiseSource noise(6);
  folder.write("two.WAV", testing::makeRecording(testing::synthesize(80000, [&](std::int32_t j) {
    return toneValue(j, 700, 80) + toneValue(j, 1203, 80 * amplitude(-16)) + 1.5 * noise.next();
  })));
  const RunResult r = cli(folder, {"pack", "two.WAV"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::regex line(R"(two\.WAV -> two\.QLO: narrow band at (\d+) Hz, factor \d+, 80058 -> \d+ bytes, dropped: a signal at (\d+) Hz \((-\d+) dB\)\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, line)) << r.out;
  // The middle of the survey's passband: whole bins around the tone, within a bin of it.
  EXPECT_NEAR(std::stod(m[1]), 700, 7.9);
  EXPECT_NEAR(std::stod(m[2]), 1203, 4);
  EXPECT_NEAR(std::stod(m[3]), -16, 4);
  const RunResult info = cli(folder, {"info", "two.WAV"});
  EXPECT_NE(info.out.find("\n  dropped: a signal at "), std::string::npos) << info.out;
}

TEST(BandEndToEnd, ABandOfNothingIsTooWeak) {
  // Digital silence, but for one step up and down at 50 Hz: nothing at all in 1200-1300 Hz.
  TempFolder folder;
  folder.write("slot.WAV", testing::makeRecording(testing::synthesize(40000, [](std::int32_t j) {
    return (j / 80) % 2 ? 1.0 : 0.0;
  })));
  const RunResult r = cli(folder, {"pack", "--band", "1200-1300", "slot.WAV"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("too weak to pack"), std::string::npos) << r.err;
  EXPECT_FALSE(folder.exists("slot.QLO"));
}

// Where "too weak" begins: a band is refused while its rms is below twice what the rounding
// of 8-bit samples leaves in it (a step's variance of 1/12, spread evenly over 0 ... 4000
// Hz). The recordings are white noise of single steps: each sample one step up or down
// with probability p each, a variance of 2p, so the band's rms stands sqrt(24 p) times the
// rounding's: 1.41 times for p = 1/12 (refused), 2.83 times for p = 1/3 (packed).
TEST(BandEndToEnd, ABandIsTooWeakBelowTwiceTheRoundingsRms) {
  struct Case {
    double p;
    int status;
  };
  for (const Case c : {Case{1.0 / 12.0, 1}, Case{1.0 / 3.0, 0}}) {
    TempFolder folder;
    testing::NoiseSource noise(7);
    folder.write("slot.WAV", testing::makeRecording(testing::synthesize(80000, [&](std::int32_t) {
      const double u = (noise.next() + 1.0) / 2.0;  // 0 ... 1
      return u < c.p ? -1.0 : u < 2.0 * c.p ? 1.0 : 0.0;
    })));
    const RunResult r = cli(folder, {"pack", "--band", "1000-1400", "slot.WAV"});
    EXPECT_EQ(r.status, c.status) << "p = " << c.p << ": " << r.err;
    EXPECT_EQ(r.err.find("too weak to pack") != std::string::npos, c.status == 1) << r.err;
    EXPECT_EQ(folder.exists("slot.QLO"), c.status == 0);
  }
}

// The same bytes wherever it runs: a hash of one --band pack's classic part (the footer
// behind it holds the source's time), pinned when it was made (both kernel tables of
// x86-64, and the aarch64 build under qemu, give it).
TEST(BandEndToEnd, TheSameBytesOnEveryMachine) {
  TempFolder folder;
  folder.write("slot.WAV", busySlot());
  ASSERT_EQ(cli(folder, {"pack", "--band", "1500-1560", "slot.WAV"}).status, 0);
  const Bytes packed = folder.read("slot.QLO");
  ASSERT_EQ(packed[62], 'N');
  // Narrow band: 86 + 2 floor(count / factor) bytes.
  const std::size_t classic = 86 + 2 * static_cast<std::size_t>(int32At(packed, 0) / int32At(packed, 67));
  ASSERT_GT(packed.size(), classic);
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < classic; ++i) hash = (hash ^ packed[i]) * 1099511628211ull;
  EXPECT_EQ(hash, 11050707970948247891ull);
}

// An unpacking for a decoder is band-limited to the band the file keeps: the copies of a
// narrow band 8000 / factor Hz away, and a wide band's mirror at 4000 Hz - f, are at
// least 70 dB below the signal; the exact restoration is the classic bytes as before.
TEST(BandEndToEnd, ResampledOutputHasNoCopiesOfTheBand) {
  TempFolder folder;
  testing::NoiseSource noise(4);
  folder.write("keyed.WAV", testing::makeRecording(testing::synthesize(80000, [&](std::int32_t j) {
    return toneValue(j, 703, 100) + 1.0 * noise.next();
  })));
  ASSERT_EQ(cli(folder, {"pack", "keyed.WAV"}).status, 0);
  const Bytes packed = folder.read("keyed.QLO");
  ASSERT_EQ(packed[62], 'N');
  const double pairRate = 8000.0 / int32At(packed, 67);
  folder.write("exact.QLO", packed);
  ASSERT_EQ(cli(folder, {"unpack", "--rate", "12000", "-o", "decoder.WAV", "keyed.QLO"}).status, 0);
  ASSERT_EQ(cli(folder, {"unpack", "-o", "exact.WAV", "exact.QLO"}).status, 0);
  const std::vector<double> decoder = testing::readRecording(folder.read("decoder.WAV")).samples;
  ASSERT_EQ(decoder.size(), 120000u);
  const Bytes exact = folder.read("exact.WAV");
  const double tone = amplitudeAt(decoder, 703, 12000.0);
  const double exactTone = amplitudeAt(exact, 703);
  double exactCopy = 0.0;
  for (int m = 1; m <= 2; ++m) {
    for (double copy : {703 - m * pairRate, 703 + m * pairRate}) {
      EXPECT_LT(20 * std::log10(amplitudeAt(decoder, copy, 12000.0) / tone), -70.0) << copy;
      exactCopy = std::max(exactCopy, amplitudeAt(exact, copy) / exactTone);
    }
  }
  // The exact restoration still has them, as the classic unpacker leaves them.
  EXPECT_GT(20 * std::log10(exactCopy), -60.0);
}

}  // namespace
}  // namespace quillo
