// The band filter: its response measured from its integer taps against the numbers it
// promises, its kernel against a plain convolution, its delay, and the band-passed stream.
#include "analysis/band_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/band_passed_source.h"
#include "io/memory_file_system.h"
#include "tests/support/kernel_params.h"
#include "tests/support/recording.h"

namespace quillo {
namespace {

using testing::Bytes;

// The gain of the integer taps at f Hz, computed directly: taps[0] + 2 sum taps[k] cos(2 pi f k / 8000),
// over 2^shift.
double gainAt(const BandFilter& filter, double hz) {
  double sum = filter.taps[0];
  for (std::int32_t k = 1; k <= filter.half; ++k) {
    sum += 2.0 * filter.taps[static_cast<std::size_t>(k)] * std::cos(2.0 * std::numbers::pi * hz * k / 8000.0);
  }
  return std::fabs(sum) / std::ldexp(1.0, filter.shift);
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

// Bands of every kind: narrow ones across the spectrum, a low-pass, a high-pass, a
// one-hertz band, a wide one.
const std::vector<Band> kBands = {
    {1440, 1620}, {480, 520},   {0, 300},     {3000, 4000}, {1000, 1001},
    {300, 2000},  {2470, 2530}, {3460, 3540}, {25, 50},     {3900, 3990},
};

TEST(BandFilter, PassesTheBandAndIsSeventyDbDownTwentyFiveHertzOutside) {
  for (const Band& band : kBands) {
    SCOPED_TRACE(std::to_string(band.lowHz) + "-" + std::to_string(band.highHz));
    const BandFilter filter = designBandFilter(band);
    ASSERT_FALSE(filter.taps.empty());
    double worstPass = 0.0;
    double worstStop = -1000.0;
    for (double f = 0.0; f <= 4000.0; f += 1.0) {
      const double g = gainAt(filter, f);
      if (f >= band.lowHz && f <= band.highHz) worstPass = std::max(worstPass, std::fabs(db(g)));
      if (f <= band.lowHz - 25.0 || f >= band.highHz + 25.0) worstStop = std::max(worstStop, db(g));
    }
    EXPECT_LT(worstPass, 0.01) << "ripple in the band, dB";
    EXPECT_LT(worstStop, -70.0) << "25 Hz outside, dB";
  }
}

TEST(BandFilter, NoSumOfSamplesCanLeaveThirtyTwoBits) {
  for (const Band& band : kBands) {
    const BandFilter filter = designBandFilter(band);
    long double total = std::fabs(static_cast<long double>(filter.taps[0]));
    for (std::int32_t k = 1; k <= filter.half; ++k) total += 2.0L * std::fabs(static_cast<long double>(filter.taps[static_cast<std::size_t>(k)]));
    EXPECT_LE(total * 128.0L, static_cast<long double>(std::numeric_limits<std::int32_t>::max()));
    // Enough of the scale is used that the rounding of the taps stays far below 70 dB.
    EXPECT_GE(total * 128.0L, std::numeric_limits<std::int32_t>::max() / 2.0L);
  }
}

class BandFilterKernel : public testing::KernelTest {};

// Every kernel table's filter against a plain convolution in 64 bits.
TEST_P(BandFilterKernel, IsThePlainConvolution) {
  const BandFilter filter = designBandFilter({1440, 1620});
  std::mt19937 random(7);
  const std::int32_t count = 1000 + 17;  // whole runs of 32 and a tail
  std::vector<std::int32_t> in(static_cast<std::size_t>(count + 2 * filter.half));
  // Extremes first, then random values, all in -128 ... 127.
  for (std::size_t i = 0; i < in.size(); ++i) {
    in[i] = i < 3000 ? ((i / 7) % 2 ? 127 : -128) : static_cast<std::int32_t>(random() % 256) - 128;
  }
  std::vector<std::int32_t> out(static_cast<std::size_t>(count));
  GetParam()->bandFilterBlock(in.data(), count, filter.taps.data(), filter.half, out.data());
  for (std::int32_t i = 0; i < count; ++i) {
    std::int64_t expected = 0;
    for (std::int32_t j = -filter.half; j <= filter.half; ++j) {
      expected += std::int64_t{filter.taps[static_cast<std::size_t>(std::abs(j))]} *
                  in[static_cast<std::size_t>(i + filter.half + j)];
    }
    ASSERT_EQ(out[static_cast<std::size_t>(i)], expected) << "output " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernelTable, BandFilterKernel, testing::everyKernelTable(), testing::kernelTableName);

TEST(BandFilter, RejectsBandsThatAreNotBands) {
  EXPECT_TRUE(designBandFilter({1620, 1440}).taps.empty());
  EXPECT_TRUE(designBandFilter({100, 100}).taps.empty());
  EXPECT_TRUE(designBandFilter({-1, 100}).taps.empty());
  EXPECT_TRUE(designBandFilter({100, 4001}).taps.empty());
}

TEST(BandFilter, ParsesLowDashHighInWholeHertz) {
  struct Case {
    const char* text;
    BandCheck check;
    Band band;  // as read, for valid, outside and empty
  };
  const Case cases[] = {
      {"1440-1620", BandCheck::valid, {1440, 1620}},
      {"0-4000", BandCheck::valid, {0, 4000}},
      {"1620-1440", BandCheck::empty, {1620, 1440}},
      {"100-100", BandCheck::empty, {100, 100}},
      {"0-4001", BandCheck::outside, {0, 4001}},
      {"5000-6000", BandCheck::outside, {5000, 6000}},
      {"999999999-1", BandCheck::outside, {999999999, 1}},
      {"1000000000-1", BandCheck::notWholeHertz, {}},
      {"abc", BandCheck::notWholeHertz, {}},
      {"1440", BandCheck::notWholeHertz, {}},
      {"1440-", BandCheck::notWholeHertz, {}},
      {"-1440", BandCheck::notWholeHertz, {}},
      {"-5-100", BandCheck::notWholeHertz, {}},
      {"1e3-2000", BandCheck::notWholeHertz, {}},
      {"1440.5-1620", BandCheck::notWholeHertz, {}},
      {"1440 - 1620", BandCheck::notWholeHertz, {}},
      {"", BandCheck::notWholeHertz, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Band band{-7, -7};
    EXPECT_EQ(parseBand(c.text, band), c.check);
    if (c.check == BandCheck::notWholeHertz) {
      EXPECT_EQ(band, (Band{-7, -7}));
    } else {
      EXPECT_EQ(band, c.band);
    }
  }
}

// The band-passed stream of a recording held in memory.
struct Passed {
  BandScan scan;
  Bytes bytes;
};

Passed bandPass(const Bytes& recording, const Band& band) {
  MemoryFileSystem files;
  files.add("in.WAV", recording);
  const BandFilter filter = designBandFilter(band);
  Passed passed;
  {
    ByteStream source(files.openExisting("in.WAV"), "in.WAV");
    passed.scan = scanBand(source, filter);
  }
  BandPassedSource device(ByteStream(files.openExisting("in.WAV"), "in.WAV"), filter, passed.scan);
  std::uint8_t chunk[5000];
  for (;;) {
    const std::int64_t n = device.readSome(chunk, sizeof chunk);
    EXPECT_GE(n, 0);
    if (n <= 0) break;
    passed.bytes.insert(passed.bytes.end(), chunk, chunk + n);
  }
  return passed;
}

// The amplitude of the component at f Hz of signed samples (bytes - 128) from `from` on.
double amplitudeAt(const Bytes& bytes, std::size_t from, double hz) {
  long double re = 0, im = 0;
  const std::size_t n = bytes.size() - from;
  for (std::size_t i = 0; i < n; ++i) {
    const long double v = bytes[from + i] - 128.0L;
    const long double a = 2.0L * std::numbers::pi_v<long double> * hz * static_cast<long double>(i) / 8000.0L;
    re += v * std::cos(a);
    im -= v * std::sin(a);
  }
  return static_cast<double>(2.0L * std::sqrt(re * re + im * im) / static_cast<long double>(n));
}

TEST(BandPassedSource, KeepsTheToneInTheBandScaledToFullRangeAndDropsTheOthers) {
  // 1530 Hz wanted and weak, 1400 and 1700 Hz (25 Hz and more outside) strong.
  const std::int32_t count = 80000;
  const Bytes samples = testing::synthesize(count, [](std::int32_t j) {
    return testing::toneValue(j, 1530, 10) + testing::toneValue(j, 1400, 55) +
           testing::toneValue(j, 1700, 55);
  });
  const Passed passed = bandPass(testing::makeRecording(samples), {1500, 1560});
  ASSERT_EQ(passed.bytes.size(), samples.size() + 58);
  EXPECT_EQ(passed.scan.sampleCount, count);
  // The header is the source's.
  EXPECT_TRUE(std::equal(passed.bytes.begin(), passed.bytes.begin() + 58, testing::wavHeaderFor(count).begin()));
  const double wanted = amplitudeAt(passed.bytes, 58, 1530);
  // The largest sample is 127: the tone's crest plus the rounding noise in the band.
  EXPECT_GT(wanted, 110.0);
  EXPECT_LE(wanted, 127.0);
  int largest = 0;
  for (std::size_t i = 58; i < passed.bytes.size(); ++i) largest = std::max(largest, std::abs(passed.bytes[i] - 128));
  EXPECT_EQ(largest, 127);
  // Before scaling the tone kept its amplitude of 10 steps.
  EXPECT_NEAR(passed.scan.peakSteps(), 10.0, 0.6);
  EXPECT_NEAR(passed.scan.rmsSteps(), 10.0 / std::sqrt(2.0), 0.3);
  for (double other : {1400.0, 1700.0}) {
    EXPECT_LT(db(amplitudeAt(passed.bytes, 58, other) / wanted), -70.0) << other;
  }
}

TEST(BandPassedSource, KeepsAKeyedEdgeWhereItWas) {
  // A 700 Hz tone keyed on at sample 20000 and off at 44000.
  const std::int32_t on = 20000, off = 44000;
  const Bytes samples = testing::synthesize(64000, [&](std::int32_t j) {
    return j >= on && j < off ? testing::toneValue(j, 700, 100) : 0.0;
  });
  const Passed passed = bandPass(testing::makeRecording(samples), {650, 750});
  // The envelope: the largest |sample| over each cycle-long window (12 samples at 700 Hz).
  auto crossing = [&](std::int32_t from, std::int32_t to, bool rising) {
    for (std::int32_t j = from; j < to; ++j) {
      int peak = 0;
      for (int k = 0; k < 12; ++k) peak = std::max(peak, std::abs(passed.bytes[static_cast<std::size_t>(58 + j + k)] - 128));
      if (rising ? peak >= 63 : peak < 63) return j + 6;  // the window's middle
    }
    return -1;
  };
  // Half the full level, within 1 ms (8 samples) of each edge.
  EXPECT_NEAR(crossing(on - 2000, on + 2000, true), on, 8);
  EXPECT_NEAR(crossing(off - 2000, off + 2000, false), off, 8);
}

TEST(BandPassedSource, EveryPassGivesTheSameBytesAndAShortSourceFails) {
  const Bytes samples = testing::noiseBytes(30000, 11);
  MemoryFileSystem files;
  files.add("in.WAV", testing::makeRecording(samples));
  const BandFilter filter = designBandFilter({900, 1100});
  BandScan scan;
  {
    ByteStream source(files.openExisting("in.WAV"), "in.WAV");
    scan = scanBand(source, filter);
  }
  ByteStream passed(std::make_unique<BandPassedSource>(ByteStream(files.openExisting("in.WAV"), "in.WAV"), filter, scan), "band");
  Bytes first(samples.size() + 58), second(samples.size() + 58);
  ASSERT_TRUE(passed.read(first.data(), first.size()));
  std::uint8_t extra = 0;
  EXPECT_FALSE(passed.readByte(extra));
  ASSERT_TRUE(passed.rewind());
  ASSERT_TRUE(passed.read(second.data(), second.size()));
  EXPECT_EQ(first, second);
  // The same bytes on every machine: a hash of this stream, pinned when it was first made
  // (every kernel and every build gives it, the aarch64 one under qemu too).
  std::uint64_t hash = 1469598103934665603ull;
  for (std::uint8_t b : first) hash = (hash ^ b) * 1099511628211ull;
  EXPECT_EQ(hash, 10964346933212685916ull) << "pinned hash";

  // A scan that counted more samples than the source gives on the next pass.
  BandScan longer = scan;
  longer.sampleCount += 1;
  ByteStream failing(std::make_unique<BandPassedSource>(ByteStream(files.openExisting("in.WAV"), "in.WAV"), filter, longer), "band");
  Bytes all(samples.size() + 59);
  EXPECT_FALSE(failing.read(all.data(), all.size()));
  EXPECT_TRUE(failing.readFailed());
}

TEST(BandPassedSource, ARecordingWithoutHeaderPassesAsItIs) {
  MemoryFileSystem files;
  files.add("in.WAV", Bytes{1, 2, 3});
  const BandFilter filter = designBandFilter({900, 1100});
  ByteStream source(files.openExisting("in.WAV"), "in.WAV");
  const BandScan scan = scanBand(source, filter);
  EXPECT_FALSE(scan.headerRead);
  ByteStream passed(std::make_unique<BandPassedSource>(ByteStream(files.openExisting("in.WAV"), "in.WAV"), filter, scan), "band");
  std::uint8_t got[4] = {};
  EXPECT_EQ(passed.readUpTo(got, 4), 3u);
  EXPECT_EQ(got[2], 3);
}

}  // namespace
}  // namespace quillo

namespace quillo {
namespace {

TEST(BandScanningSource, PassesTheRecordingThroughAndScansAsAWholePassDoes) {
  // Lengths around the scanner's block of 4096 and its filter's length.
  for (std::int32_t count : {10000, 4096 * 3, 4096 * 3 + 1, 5000, 100, 0}) {
    SCOPED_TRACE(count);
    const Bytes recording = testing::makeRecording(testing::noiseBytes(count, 5));
    MemoryFileSystem files;
    files.add("in.WAV", recording);
    const BandFilter filter = designBandFilter({1000, 1300});
    BandScan whole;
    {
      ByteStream source(files.openExisting("in.WAV"), "in.WAV");
      whole = scanBand(source, filter);
    }
    ByteStream source(files.openExisting("in.WAV"), "in.WAV");
    auto tee = std::make_unique<BandScanningSource>(source, filter);
    BandScanningSource* scanning = tee.get();
    ByteStream through(std::move(tee), "tee");
    Bytes read(recording.size());
    ASSERT_EQ(through.readUpTo(read.data(), read.size() + 0), recording.size());
    std::uint8_t extra = 0;
    EXPECT_FALSE(through.readByte(extra));
    EXPECT_EQ(read, recording);
    const BandScan teed = scanning->scan();
    EXPECT_TRUE(teed.headerRead);
    EXPECT_EQ(teed.sampleCount, count);
    EXPECT_EQ(teed.peak, whole.peak);
    EXPECT_EQ(teed.sumSquares, whole.sumSquares);
    // The peak is that of the stream the band-passed source would scale.
    if (count > 0) {
      EXPECT_GT(whole.peak, 0);
    }
  }
}

}  // namespace
}  // namespace quillo

namespace quillo {
namespace {

TEST(BandFilter, TheSeriesSineIsTheSine) {
  for (double x = -2000.0; x <= 2000.0; x += 0.37) {
    ASSERT_NEAR(seriesSin(x), std::sin(x), 1e-12) << x;
    ASSERT_NEAR(seriesCos(x), std::cos(x), 1e-12) << x;
  }
  EXPECT_EQ(seriesSin(0.0), 0.0);
}

}  // namespace
}  // namespace quillo
