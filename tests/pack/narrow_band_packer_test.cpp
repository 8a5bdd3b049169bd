// The narrow-band packer on memory streams: mixing, the triangular window, the pairs.
#include "pack/narrow_band_packer.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/io_failure.h"
#include "io/memory_file_system.h"
#include "tests/pack/pack_models.h"
#include "tests/support/kernel_params.h"
#include "tests/support/short_source.h"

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

// With the plain packer, unless a kernel table is named.
NarrowRun pack(const Bytes& source, std::int32_t sampleCount, std::int32_t centerBin,
               std::int32_t k, std::int64_t writeLimit = -1,
               const Kernels& kernels = plainKernels()) {
  auto in = makeMemoryFile(source);
  auto out = makeMemoryFile({}, writeLimit);
  ByteStream wavUnit(makeMemoryDevice(in), "T.WAV");
  ByteStream packedUnit(makeMemoryDevice(out), "T.QLO");
  NarrowRun run;
  run.ok = packNarrowBand(wavUnit, packedUnit, sampleCount, centerBin, k,
                          testing::builtTwiddles(), kernels);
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

// Every kernel table against the model built from triangleFilterByte, one window at a
// time. The AVX2 packer takes 16 pairs at once, so the lengths straddle whole batches,
// single pairs and the end of the data; a byte beyond sampleCount must stay unread.
class PackNarrowBandVariant : public testing::KernelTest {};

TEST_P(PackNarrowBandVariant, SameBytesAsTheModel) {
  const Kernels& kernels = *GetParam();
  // Loud noise reaches both clamps; a faint carrier keeps R near the truncation points.
  const Bytes noise = noiseBytes(70000, 31);
  const Bytes faint = testing::synthesize(
      70000, [](std::int32_t j) { return 1.5 * std::sin(0.37 * j) + 0.6 * std::cos(1.9 * j); });
  // 40 and 100 take the carrier from the table sample by sample, the others as rows.
  const std::int32_t factors[] = {1, 3, 4, 8, 16, 24, 32, 40, 64, 100, 128};
  const std::int32_t centerBins[] = {1, 37, 128, 255, 256, 700};
  for (std::int32_t k : factors) {
    const std::int32_t batch = 16 * k;
    const std::int32_t lengths[] = {0,
                                    1,
                                    k - 1,
                                    k,
                                    batch - 1,
                                    batch,
                                    batch + 1,
                                    2 * batch,
                                    3 * batch + k / 2 + 1,
                                    5 * batch - 1,
                                    65536 / k * k,
                                    69999};
    for (std::size_t i = 0; i < std::size(lengths); ++i) {
      const std::int32_t n = std::min(lengths[i], 69999);
      const std::int32_t centerBin = centerBins[(i + static_cast<std::size_t>(k)) % 6];
      for (const Bytes* recording : {&noise, &faint}) {
        Bytes source = prefix(*recording, static_cast<std::size_t>(n));
        source.push_back(0xA5);
        const NarrowRun run = pack(source, n, centerBin, k, -1, kernels);
        ASSERT_TRUE(run.ok);
        ASSERT_EQ(run.out, narrowBodyModel(source, n, centerBin, k))
            << kernels.name << ": K " << k << ", n " << n << ", bin " << centerBin
            << (recording == &noise ? ", noise" : ", faint");
        ASSERT_EQ(run.unread, Bytes{0xA5}) << "K " << k << ", n " << n;
      }
    }
  }
}

// A full disk before, inside and after the first flush of the stream's buffer, and in
// the tail: the bytes before the failure reach the file and the packer reports false.
TEST_P(PackNarrowBandVariant, FailedWriteKeepsThePrefix) {
  const Kernels& kernels = *GetParam();
  const std::int32_t n = 300000;
  const Bytes source = noiseBytes(n, 5);
  const Bytes full = narrowBodyModel(source, n, 90, 4);  // 75001 pairs and the tail
  for (std::int64_t limit : {0, 33, 65535, 65536, 65537, 100001, 150002, 150005}) {
    const NarrowRun run = pack(source, n, 90, 4, limit, kernels);
    EXPECT_FALSE(run.ok) << limit;
    EXPECT_EQ(run.out, prefix(full, static_cast<std::size_t>(limit))) << limit;
  }
  EXPECT_TRUE(pack(source, n, 90, 4, 150006, kernels).ok);
}

// The source ends (or fails) before sampleCount, inside a batch or inside the last
// steps: the pairs whose samples all came are written, and the unchecked read then
// fails with the report of a byte-by-byte read.
TEST_P(PackNarrowBandVariant, SourceEndingEarlyFailsAfterTheCompletePairs) {
  const Kernels& kernels = *GetParam();
  const std::int32_t n = 20000;
  const std::int32_t k = 16;
  const Bytes source = noiseBytes(n, 12);
  const Bytes full = narrowBodyModel(source, n, 64, k);
  struct Case {
    std::size_t available;
    bool readError;  // else the file simply ends
  };
  const Case cases[] = {{0, false},   {100, false},   {256, false},
                        {4097, true}, {19999, false}, {19990, true}};
  for (const Case& c : cases) {
    auto in = testing::shortSource(source, c.available, c.readError);
    auto out = makeMemoryFile();
    std::string report;
    {
      ByteStream wavUnit(makeMemoryDevice(in), "T.WAV");
      ByteStream packedUnit(makeMemoryDevice(out), "T.QLO");
      try {
        (void)packNarrowBand(wavUnit, packedUnit, n, 64, k, testing::builtTwiddles(), kernels);
      } catch (const IoLayerFailure& failure) {
        report = failure.report;
      }
    }
    const std::string expected =
        c.readError ? "read error in T.WAV" : "end of file in T.WAV where more data was expected";
    EXPECT_EQ(report, expected) << c.available;
    EXPECT_EQ(out->bytes, prefix(full, 2 * (c.available / k))) << c.available;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernelTable, PackNarrowBandVariant, testing::everyKernelTable(),
                         testing::kernelTableName);

}  // namespace
}  // namespace quillo
