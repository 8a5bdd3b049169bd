// The narrow-band packer on memory streams: mixing, the triangular window, the pairs.
#include "pack/narrow_band_packer.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "io/io_failure.h"
#include "io/memory_file_system.h"
#include "tests/pack/pack_models.h"

namespace quillo {
namespace {

using testing::Bytes;
using testing::narrowBodyModel;
using testing::noiseBytes;
using testing::prefix;

struct NarrowRun {
  Bytes out;
  Bytes unread;  // what the packer left of the source
  bool ok = false;
};

NarrowRun pack(const Bytes& source, std::int32_t sampleCount, std::int32_t centerBin,
               std::int32_t k, std::int64_t writeLimit = -1) {
  auto in = std::make_shared<MemoryFile>();
  in->bytes = source;
  auto out = std::make_shared<MemoryFile>();
  out->writeLimit = writeLimit;
  ByteStream wavUnit(makeMemoryDevice(in), "T.WAV");
  ByteStream packedUnit(makeMemoryDevice(out), "T.QLO");
  NarrowRun run;
  run.ok = packNarrowBand(wavUnit, packedUnit, sampleCount, centerBin, k, testing::builtTwiddles());
  for (std::uint8_t b = 0; wavUnit.readByte(b);) run.unread.push_back(b);
  packedUnit.close();
  run.out = out->bytes;
  return run;
}

Bytes repeatedPairs(std::size_t count, std::uint8_t sine, std::uint8_t cosine) {
  Bytes pairs;
  for (std::size_t i = 0; i < count; ++i) {
    pairs.push_back(sine);
    pairs.push_back(cosine);
  }
  return pairs;
}

const Bytes kTail(packed::narrowTailSize, packed::zeroByte);

TEST(PackNarrowBand, TwelveSamplesAtAQuarterTurnPerSample) {
  const NarrowRun run = pack(Bytes(12, 228), 12, 256, 4);
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(run.out, (Bytes{147, 148, 128, 128, 128, 128, 108, 107, 0x80, 0x80, 0x80, 0x80}));
  EXPECT_TRUE(run.unread.empty());
}

TEST(PackNarrowBand, CosineAtTheCarrierGivesAFixedPair) {
  const std::int32_t n = 1024;
  const Bytes wave = testing::synthesize(
      n, [](std::int32_t j) { return 100.0 * std::cos(2.0 * std::numbers::pi * 128 * j / 1024); });
  const NarrowRun run = pack(wave, n, 128, 8);
  ASSERT_TRUE(run.ok);
  const std::size_t pairs = n / 8 + 1;
  ASSERT_EQ(run.out.size(), 2 * pairs + 4);
  // Every pair but the first and the last: the sine component sits just below zero, as
  // the carrier starts one table step below angle 0.
  EXPECT_EQ(Bytes(run.out.begin() + 2, run.out.end() - 6), repeatedPairs(pairs - 2, 127, 228));
}

TEST(PackNarrowBand, SilenceGivesZeroPairs) {
  const NarrowRun run = pack(Bytes(1000, 128), 1000, 37, 16);
  ASSERT_TRUE(run.ok);
  Bytes expected = repeatedPairs(1000 / 16 + 1, 128, 128);
  expected.insert(expected.end(), kTail.begin(), kTail.end());
  EXPECT_EQ(run.out, expected);
}

// Noise against the model, with one byte more in the source than sampleCount: it must be
// left unread.
TEST(PackNarrowBand, OnePairPerFactorPlusOneAgainstTheModel) {
  struct Case {
    std::int32_t n;
    std::int32_t k;
    std::int32_t centerBin;
    std::size_t pairs;
  };
  const Case cases[] = {
      {10240, 16, 192, 641},  // a multiple of K: the last pair is K samples and K zeros
      {10241, 16, 192, 641},  // the last pair holds the final 17 samples
      {10239, 16, 100, 640},
      {4096, 128, 1, 33},
      {4100, 4, 256, 1026},
      {999, 8, 255, 125},
      {3, 4, 13, 1},
      {0, 4, 192, 1},  // one silent pair, nothing read
  };
  for (const Case& c : cases) {
    Bytes source = noiseBytes(c.n, static_cast<std::uint32_t>(c.n + c.k));
    source.push_back(0xA5);
    const NarrowRun run = pack(source, c.n, c.centerBin, c.k);
    ASSERT_TRUE(run.ok) << c.n;
    EXPECT_EQ(run.out.size(), 2 * c.pairs + 4) << c.n;
    EXPECT_EQ(run.out, narrowBodyModel(source, c.n, c.centerBin, c.k)) << c.n << " / " << c.k;
    EXPECT_EQ(run.unread, Bytes{0xA5}) << c.n;
  }
}

TEST(PackNarrowBand, FailedWriteReportsFalse) {
  const std::int32_t n = 2000;
  const Bytes source = noiseBytes(n, 9);
  const Bytes full = narrowBodyModel(source, n, 64, 8);  // 251 pairs and the tail
  struct Case {
    std::int64_t limit;
    bool ok;
  };
  const Case cases[] = {
      {0, false}, {101, false}, {502, false}, {505, false},  // in the pairs, in the tail
      {506, true},
  };
  for (const Case& c : cases) {
    const NarrowRun run = pack(source, n, 64, 8, c.limit);
    EXPECT_EQ(run.ok, c.ok) << c.limit;
    EXPECT_EQ(run.out, prefix(full, static_cast<std::size_t>(c.limit))) << c.limit;
  }
}

TEST(PackNarrowBand, ShortSourceIsAnUncheckedReadFailure) {
  EXPECT_THROW((void)pack(Bytes(100, 128), 101, 64, 8), IoLayerFailure);
}

TEST(TriangleFilterByte, WeightsTruncationAndClamping) {
  struct Case {
    std::int32_t k;
    std::vector<float> window;
    std::int32_t expected;
  };
  auto constant = [](std::int32_t k, float value) { return std::vector<float>(2 * k, value); };
  const Case cases[] = {
      // A constant window has R = 2 * value.
      {4, constant(4, 0.0f), 128},
      {4, constant(4, 63.5f), 255},    // R = 127
      {4, constant(4, 63.49f), 254},   // R = 126.98, truncated
      {4, constant(4, 1.0e6f), 255},
      {4, constant(4, 1.0e30f), 255},
      {4, constant(4, -63.5f), 1},     // R = -127
      {4, constant(4, -63.51f), 0},    // R below -127
      {4, constant(4, -1.0e30f), 0},
      {4, constant(4, -0.25f), 127},   // R = -0.5
      {4, constant(4, 0.25f), 128},    // R = 0.5
      {4, constant(4, 0.49f), 128},
      {4, constant(4, -0.49f), 127},
      {128, constant(128, 10.0f), 148},
      // The weights rise 1 ... K and fall K ... 1 (sum 20 for K = 4).
      {4, {20, 0, 0, 0, 0, 0, 0, 0}, 130},
      {4, {0, 0, 0, 20, 0, 0, 0, 0}, 136},
      {4, {0, 0, 0, 0, 20, 0, 0, 0}, 136},
      {4, {0, 0, 0, 0, 0, 0, 0, 20}, 130},
      {4, {0, 0, -20, 0, 0, 0, 0, 0}, 122},
      // Innermost weights first, the sum rounded to float at each step: 2^24, then
      // + 1.00000003 rounds to 2^24 + 2, then - (2^24 - 8) leaves 10 and R = 1.0. Summed
      // in double, or from the outside in, R would stay below 1.
      {4, {0, -8388604.0f, 1.0f / 3.0f, 4194304.0f, 0, 0, 0, 0}, 129},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.window.size(), 2 * static_cast<std::size_t>(c.k));
    EXPECT_EQ(triangleFilterByte(c.window.data(), c.k), c.expected)
        << c.k << " / " << c.window[0] << ", " << c.window[3];
  }
}

}  // namespace
}  // namespace quillo
