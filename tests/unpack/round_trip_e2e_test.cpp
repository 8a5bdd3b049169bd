// Recordings packed and unpacked again by the real binary: the rebuilt band matches the
// source, and a frequency shift moves it.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "format/packed_format.h"
#include "tests/support/program_runner.h"
#include "tests/unpack/signal_measures.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::makeRecording;
using testing::runQuillo;
using testing::TempFolder;

struct RoundTrip {
  Bytes packed;
  Bytes samples;  // the rebuilt recording without its header
};

std::int32_t fieldAt(const Bytes& file, std::int32_t offset) {
  return decodeInt32({file[offset], file[offset + 1], file[offset + 2], file[offset + 3]});
}

// Packs the recording, moves the source aside, and unpacks with `shiftReply`.
RoundTrip roundTrip(const Bytes& samples, const std::string& shiftReply) {
  TempFolder folder;
  const Bytes recording = makeRecording(samples);
  folder.write("R.WAV", recording);
  auto pack = runQuillo(folder.path(), "R\n");
  EXPECT_NE(pack.out.find("Packing complete\r\n"), std::string::npos) << pack.out;
  RoundTrip trip;
  trip.packed = folder.read("R.QLO");
  fs::rename(folder / "R.WAV", folder / "source");

  auto unpack = runQuillo(folder.path(), "R\n" + shiftReply + "\n");
  EXPECT_NE(unpack.out.find("Unpacking complete\r\n"), std::string::npos) << unpack.out;
  EXPECT_EQ(unpack.status, 0);
  Bytes rebuilt = folder.read("R.WAV");
  EXPECT_EQ(rebuilt.size(), recording.size());
  if (rebuilt.size() != recording.size()) return trip;
  EXPECT_TRUE(std::equal(recording.begin(), recording.begin() + 58, rebuilt.begin()));
  trip.samples.assign(rebuilt.begin() + 58, rebuilt.end());
  return trip;
}

const std::int32_t kLength = 24000;  // three seconds

// Tones and keyed carriers at several centres and widths. A steady tone a bin off the
// carrier loses about a tenth of its size to the two triangle filters when P is 128; a
// rebuild one sample late, mixed at the wrong phase or with the tracks swapped is off by
// half its size or more.
TEST(RoundTrip, NarrowBandSignals) {
  struct Case {
    const char* name;
    Bytes samples;
    double maxError;
  };
  const Case cases[] = {
      {"tone 1000 Hz", testing::tone(kLength, 1000, 100), 0.15},
      {"tone 437 Hz", testing::tone(kLength, 437, 60), 0.15},
      {"tone 1800 Hz", testing::tone(kLength, 1800, 90), 0.15},
      {"slow keying at 700 Hz", testing::keyedCarrier(kLength, 700, 100, 1600, 1600, 160), 0.1},
      {"fast keying at 1200 Hz", testing::keyedCarrier(kLength, 1200, 100, 400, 400, 80), 0.1},
      {"noise band 1450 to 1550 Hz", testing::bandNoise(kLength, 1450, 1550, 2, 100, 17), 0.1},
  };
  for (const Case& c : cases) {
    RoundTrip trip = roundTrip(c.samples, "");
    ASSERT_FALSE(trip.samples.empty()) << c.name;
    ASSERT_EQ(trip.packed[packed::packModeOffset], packed::narrowMode) << c.name;
    const std::int32_t centerBin = fieldAt(trip.packed, packed::centerBinOffset);
    const std::int32_t packFactor = fieldAt(trip.packed, packed::narrowPackFactorOffset);
    double error = testing::narrowBandError(c.samples, trip.samples, centerBin, packFactor);
    EXPECT_LT(error, c.maxError) << c.name << ": centre bin " << centerBin << ", factor "
                                 << packFactor;
  }
}

// The shift is a whole number of bins; the tone moves by exactly that, within one bin.
TEST(RoundTrip, ShiftMovesATone) {
  struct Case {
    double frequency;
    std::string reply;
    double shiftHz;  // the whole bins of the reply, in Hz
  };
  const Case cases[] = {
      {1000, "500", 500},
      {1750, "-500", -500},
      {600, "100", 93.75},
      {1200, "2000", 2000},
  };
  for (const Case& c : cases) {
    const Bytes source = testing::tone(kLength, c.frequency, 100);
    RoundTrip trip = roundTrip(source, c.reply);
    ASSERT_FALSE(trip.samples.empty()) << c.reply;
    double before = testing::strongestFrequency(source, 8000, 8000);
    double after = testing::strongestFrequency(trip.samples, 8000, 8000);
    EXPECT_NEAR(after - before, c.shiftHz, 7.8125) << c.frequency << " Hz, reply " << c.reply;
  }
}

TEST(RoundTrip, WideBandSignal) {
  const Bytes source = testing::bandNoise(kLength, 100, 700, 3, 100, 5);
  RoundTrip trip = roundTrip(source, "");
  ASSERT_FALSE(trip.samples.empty());
  ASSERT_EQ(trip.packed[packed::packModeOffset], packed::wideMode);
  EXPECT_LT(testing::alignedError(source, trip.samples, 3), 0.1);
}

}  // namespace
}  // namespace quillo
