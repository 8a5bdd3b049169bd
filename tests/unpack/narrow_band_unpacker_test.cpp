// The narrow-band unpacker on memory streams: the tracks, the smoothing, the mixing up.
#include "unpack/narrow_band_unpacker.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "io/io_failure.h"
#include "io/memory_file_system.h"
#include "kernels/kernels.h"
#include "tests/support/recording.h"
#include "tests/support/twiddles.h"

namespace quillo {
namespace {

using testing::Bytes;

struct NarrowOutput {
  Bytes samples;
  Bytes unread;  // what the unpacker left of the packed stream
  bool ok = false;
};

NarrowOutput unpack(const Bytes& pairs, std::int32_t sampleCount, std::int32_t centerBin,
                    std::int32_t packFactor, std::int64_t writeLimit = -1) {
  auto source = makeMemoryFile(pairs);
  auto result = makeMemoryFile({}, writeLimit);
  ByteStream packedUnit(makeMemoryDevice(source), "T.QLO");
  ByteStream wavUnit(makeMemoryDevice(result), "T.WAV");
  NarrowOutput out;
  out.ok = unpackNarrowBand(packedUnit, wavUnit, sampleCount, centerBin, packFactor,
                            testing::builtTwiddles(), plainKernels());
  wavUnit.close();
  for (std::uint8_t b = 0; packedUnit.readByte(b);) out.unread.push_back(b);
  out.samples = result->bytes;
  return out;
}

// count pairs of one sine byte and one cosine byte.
Bytes repeatedPairs(std::int32_t count, std::uint8_t sine, std::uint8_t cosine) {
  Bytes pairs;
  for (std::int32_t i = 0; i < count; ++i) {
    pairs.push_back(sine);
    pairs.push_back(cosine);
  }
  return pairs;
}

std::int32_t pairsNeeded(std::int32_t sampleCount, std::int32_t packFactor) {
  return std::max(sampleCount, 0) / packFactor + 1;
}

// Two stored values on one track, with the block shift between them that the unpacker
// makes: positions 1 ... 3P after the first call, then positions 1 ... P after the second.
TEST(InterpolateSample, TracksOfTwoStoredValues) {
  struct Case {
    std::int32_t packFactor;
    std::int32_t firstValue;
    std::int32_t secondValue;
    std::vector<float> afterFirst;
    std::vector<float> blockAfterSecond;
  };
  const Case cases[] = {
      {4, 40, 0, {0, 0, 0, 5, 15, 25, 30, 40, 30, 20, 10, 0}, {15, 27.5f, 35, 35}},
      // A window of one position leaves the ramps as they are.
      {2, 40, 0, {0, 0, 20, 40, 20, 0}, {20, 40}},
      {2, -64, 32, {0, 0, -32, -64, -32, 0}, {-32, -64}},
  };
  for (const Case& c : cases) {
    const std::int32_t p = c.packFactor;
    std::array<float, trackLength> track{};
    std::array<float, trackLength> scratch{};
    interpolateSample(c.firstValue, track.data(), scratch.data(), p);
    EXPECT_EQ(std::vector<float>(track.begin(), track.begin() + 3 * p), c.afterFirst) << p;
    std::copy(track.begin() + p, track.begin() + 3 * p, track.begin());
    interpolateSample(c.secondValue, track.data(), scratch.data(), p);
    EXPECT_EQ(std::vector<float>(track.begin(), track.begin() + p), c.blockAfterSecond) << p;
  }
}

TEST(InterpolateSample, SmoothingWindowForThePowersOfTwo) {
  struct Row {
    std::int32_t packFactor;
    SmoothingWindow window;
  };
  // packFactor: first, last, length, first target, last target.
  const Row rows[] = {
      {2, {1, 1, 1, 1, 3}},          {4, {2, 3, 2, 2, 6}},      {8, {5, 7, 3, 6, 12}},
      {16, {10, 14, 5, 12, 24}},     {32, {20, 28, 9, 24, 48}}, {64, {40, 56, 17, 48, 96}},
      {128, {80, 112, 33, 96, 192}},
  };
  for (const Row& row : rows) {
    SmoothingWindow w = smoothingWindow(row.packFactor);
    EXPECT_EQ(w.first, row.window.first) << row.packFactor;
    EXPECT_EQ(w.last, row.window.last) << row.packFactor;
    EXPECT_EQ(w.length, row.window.length) << row.packFactor;
    EXPECT_EQ(w.firstTarget, row.window.firstTarget) << row.packFactor;
    EXPECT_EQ(w.lastTarget, row.window.lastTarget) << row.packFactor;
  }
}

// The track of 40 then 0 (P = 4) through the mixer: the first block carries 0, 0, 0, 5,
// the second 15, 27.5, 35, 35. With centerBin 0 every sample takes entry 1024 (cosine
// 0.99998, so 5 gives 132.9999, byte 132); with centerBin 256 the phase runs through
// entries 1024, 256, 512, 768 (sines -0.006, 0.99998, 0.006, -0.99998).
TEST(UnpackNarrowBand, TwoStoredValuesThroughTheMixer) {
  struct Case {
    Bytes pairs;
    std::int32_t centerBin;
    Bytes expected;
  };
  const Case cases[] = {
      {{128, 168, 128, 128, 128, 128}, 0, {128, 128, 128, 132, 142, 155, 162, 162}},
      {{168, 128, 128, 128, 128, 128}, 256, {128, 128, 128, 123, 127, 155, 128, 93}},
  };
  for (const Case& c : cases) {
    NarrowOutput out = unpack(c.pairs, 8, c.centerBin, 4);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.samples, c.expected) << c.centerBin;
    EXPECT_TRUE(out.unread.empty());
  }
}

TEST(UnpackNarrowBand, FirstByteIsSilenceWhateverThePairs) {
  const std::int32_t packFactors[] = {2, 3, 4, 16, 128, 1365};
  const std::int32_t centerBins[] = {0, 1, 192, 511};
  for (std::int32_t p : packFactors) {
    for (std::int32_t c : centerBins) {
      Bytes pairs = testing::noiseBytes(2 * pairsNeeded(3000, p), 7);
      NarrowOutput out = unpack(pairs, 3000, c, p);
      ASSERT_EQ(out.samples.size(), 3000u);
      EXPECT_EQ(out.samples[0], 128) << p << ' ' << c;
    }
  }
}

TEST(UnpackNarrowBand, SilentPairsGiveSilence) {
  const std::int32_t packFactors[] = {2, 4, 16, 128, 1365};
  const std::int32_t centerBins[] = {0, 1, 256, 511};
  for (std::int32_t p : packFactors) {
    for (std::int32_t c : centerBins) {
      NarrowOutput out = unpack(repeatedPairs(pairsNeeded(5000, p), 128, 128), 5000, c, p);
      EXPECT_TRUE(out.ok);
      EXPECT_EQ(out.samples, Bytes(5000, 128)) << p << ' ' << c;
    }
  }
}

// With centerBin 0 the carrier stands at entry 1024, one step below angle 0: a steady
// sine component of 127 gives 127 * -0.0061 (byte 127, not 128), a steady cosine
// component of 127 gives 127 * 0.99998 (byte 254, not 255).
TEST(UnpackNarrowBand, CenterBinZeroMixesWithTheLastTableEntry) {
  struct Case {
    std::uint8_t sine;
    std::uint8_t cosine;
    std::uint8_t steady;
  };
  const Case cases[] = {{255, 128, 127}, {128, 255, 254}, {1, 128, 128}, {128, 1, 1}};
  for (const Case& c : cases) {
    NarrowOutput out = unpack(repeatedPairs(11, c.sine, c.cosine), 40, 0, 4);
    Bytes expected(40, c.steady);
    expected[0] = 128;
    // Blocks 1 and 2 hold the ramp up from silence; from block 3 on the tracks are flat.
    std::copy(out.samples.begin(), out.samples.begin() + 8, expected.begin());
    EXPECT_EQ(out.samples, expected) << int(c.sine) << ' ' << int(c.cosine);
  }
}

// Output sample 8 with P = 4 carries (7a + b) / 8 of the cosine track, a and b the first
// two stored cosine values; with centerBin 439 it is mixed with entry 1 (cosine 1, sine 0).
// Bytes are y + 128 truncated; steady components of 127 at 45 degrees overshoot and clamp.
TEST(UnpackNarrowBand, OutputBytesAreTruncatedAndClamped) {
  struct Case {
    Bytes pairs;
    std::int32_t centerBin;
    std::size_t sample;  // counted from 1
    std::uint8_t expected;
  };
  const Bytes silence = repeatedPairs(3, 128, 128);
  auto twoPairs = [&](std::int32_t a, std::int32_t b) {
    Bytes pairs = {128, static_cast<std::uint8_t>(128 + a), 128,
                   static_cast<std::uint8_t>(128 + b)};
    pairs.insert(pairs.end(), silence.begin(), silence.end());
    return pairs;
  };
  const Case cases[] = {
      {twoPairs(0, -4), 439, 8, 127},              // y = -0.5
      {twoPairs(-1, 3), 439, 8, 127},              // y = -0.5
      {twoPairs(0, 4), 439, 8, 128},               // y = 0.5
      {twoPairs(0, -12), 439, 8, 126},             // y = -1.5
      {twoPairs(8, 0), 439, 8, 135},               // y = 7
      {repeatedPairs(5, 255, 255), 128, 10, 255},  // entry 128: y = 179.6
      {repeatedPairs(5, 255, 255), 128, 14, 0},    // entry 640: y = -179.6
      {repeatedPairs(5, 0, 0), 128, 14, 255},      // y = 181
      {repeatedPairs(5, 0, 0), 128, 10, 0},
  };
  for (const Case& c : cases) {
    NarrowOutput out = unpack(c.pairs, 16, c.centerBin, 4);
    ASSERT_EQ(out.samples.size(), 16u);
    EXPECT_EQ(out.samples[c.sample - 1], c.expected) << c.sample << ' ' << c.centerBin;
  }
}

// floor(n / P) + 1 pairs are read, n bytes are written; a pair fewer is an end of file.
TEST(UnpackNarrowBand, ReadsOnePairPerBlockBegun) {
  struct Case {
    std::int32_t sampleCount;
    std::int32_t packFactor;
    std::int32_t pairs;
  };
  const Case cases[] = {
      {0, 4, 1},  {-5, 4, 1},  {INT32_MIN, 16, 1}, {1, 2, 1},   {3, 4, 1},       {4, 4, 2},
      {16, 4, 5}, {17, 16, 2}, {31, 16, 2},        {32, 16, 3}, {1365, 1365, 2}, {2730, 1365, 3},
  };
  const Bytes sentinel = {1, 2, 3};
  for (const Case& c : cases) {
    Bytes body = testing::noiseBytes(2 * c.pairs, 11);
    Bytes stored = body;
    stored.insert(stored.end(), sentinel.begin(), sentinel.end());
    NarrowOutput out = unpack(stored, c.sampleCount, 100, c.packFactor);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.samples.size(), static_cast<std::size_t>(std::max(c.sampleCount, 0)))
        << c.sampleCount;
    EXPECT_EQ(out.unread, sentinel) << c.sampleCount << ' ' << c.packFactor;

    body.pop_back();
    EXPECT_THROW(unpack(body, c.sampleCount, 100, c.packFactor), IoLayerFailure);
  }
}

TEST(UnpackNarrowBand, FailedWriteReportsFalse) {
  NarrowOutput full = unpack(repeatedPairs(pairsNeeded(200000, 4), 140, 120), 200000, 50, 4, 1000);
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.samples.size(), 1000u);

  NarrowOutput fits = unpack(repeatedPairs(pairsNeeded(1000, 4), 140, 120), 1000, 50, 4, 1000);
  EXPECT_TRUE(fits.ok);
  EXPECT_EQ(fits.samples.size(), 1000u);
}

}  // namespace
}  // namespace quillo
