// The wide-band expanders on memory streams.
#include "unpack/wide_band_expander.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "io/io_failure.h"
#include "io/memory_file_system.h"
#include "kernels/kernels.h"
#include "tests/support/recording.h"

namespace quillo {
namespace {

using testing::Bytes;

struct WideOutput {
  Bytes samples;
  Bytes unread;
  bool ok = false;
};

// factor 2 runs expandWideBand, 3 and 4 expandWideBandLinear.
WideOutput expand(const Bytes& stored, std::int32_t sampleCount, std::int32_t factor = 2,
                  std::int64_t writeLimit = -1) {
  auto source = makeMemoryFile(stored);
  auto result = makeMemoryFile({}, writeLimit);
  ByteStream packedUnit(makeMemoryDevice(source), "T.QLO");
  ByteStream wavUnit(makeMemoryDevice(result), "T.WAV");
  WideOutput got;
  got.ok = factor == 2 ? expandWideBand(packedUnit, wavUnit, sampleCount, plainKernels())
                       : expandWideBandLinear(packedUnit, wavUnit, sampleCount, factor);
  wavUnit.close();
  for (std::uint8_t b = 0; packedUnit.readByte(b);) got.unread.push_back(b);
  got.samples = result->bytes;
  return got;
}

const Bytes kSentinel = {7, 8, 9};

Bytes withSentinel(Bytes stored) {
  stored.insert(stored.end(), kSentinel.begin(), kSentinel.end());
  return stored;
}

TEST(ExpandWideBand, WorkedExample) {
  WideOutput got = expand(withSentinel({100, 140, 120, 160, 130, 150, 128, 100}), 16);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.samples,
            (Bytes{105, 131, 132, 118, 123, 144, 152, 144, 132, 134, 128, 150, 165, 128, 96, 100}));
  EXPECT_EQ(got.unread, kSentinel);
}

TEST(ExpandWideBand, SilenceStartsAt112) {
  WideOutput got = expand(Bytes(19, 128), 20);
  Bytes expected(20, 128);
  expected[0] = 112;
  EXPECT_EQ(got.samples, expected);
}

// Swings the curvature correction drives past 0 ... 255, inside the loop and in the tail.
TEST(ExpandWideBand, ClampsWhatLeavesTheByteRange) {
  struct Case {
    Bytes stored;
    std::int32_t sampleCount;
    Bytes expected;
  };
  const Case cases[] = {
      {{0, 255, 255, 0, 0, 255, 255, 0, 0, 255},
       20,
       {79, 127, 246, 255, 246, 127, 0, 0, 0, 127, 255, 255, 255, 127, 127, 0, 0, 0, 127, 255}},
      {{255, 0, 255, 0, 255, 0, 255, 0},
       16,
       {95, 31, 63, 222, 221, 91, 63, 162, 202, 113, 100, 0, 0, 255, 255, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand(c.stored, c.sampleCount).samples, c.expected);
  }
}

// 3 + m bytes are read (m turns, at least one) and exactly max(n, 0) bytes written; one
// stored byte fewer is an end of file.
TEST(ExpandWideBand, ReadsAndWritesForEachCount) {
  struct Case {
    std::int32_t sampleCount;
    std::int32_t reads;
  };
  const Case cases[] = {
      {16, 8}, {20, 10}, {21, 11}, {7, 4},  {8, 4},         {9, 5},        {10, 5},       {0, 4},
      {1, 4},  {2, 4},   {6, 4},   {-1, 4}, {INT32_MIN, 4}, {10240, 5120}, {10241, 5121},
  };
  for (const Case& c : cases) {
    Bytes stored = testing::noiseBytes(c.reads, 5);
    WideOutput got = expand(withSentinel(stored), c.sampleCount);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.samples.size(), static_cast<std::size_t>(std::max(c.sampleCount, 0)))
        << c.sampleCount;
    EXPECT_EQ(got.unread, kSentinel) << c.sampleCount;
    stored.pop_back();
    EXPECT_THROW(expand(stored, c.sampleCount), IoLayerFailure) << c.sampleCount;
  }
}

// Below 8 the first turn and a shortened tail write the beginning of what 8 gives.
TEST(ExpandWideBand, SmallCountsNeverWritePastTheCount) {
  const Bytes forEight = {105, 131, 142, 140, 130, 120, 118, 160};
  for (std::int32_t n = -3; n <= 8; ++n) {
    WideOutput got = expand({100, 140, 120, 160}, n);
    EXPECT_EQ(got.samples, Bytes(forEight.begin(), forEight.begin() + std::max(n, 0))) << n;
  }
}

// The factor line belongs to the dialogue (its end-to-end tests show it before a body
// that ends early); the expander itself meets an empty body as a failed unchecked read.
TEST(ExpandWideBand, EmptyBodyIsAFailedRead) {
  ByteStream packedUnit(makeMemoryDevice(makeMemoryFile()), "T.QLO");
  ByteStream wavUnit(makeMemoryDevice(makeMemoryFile()), "T.WAV");
  EXPECT_THROW((void)expandWideBand(packedUnit, wavUnit, 16, plainKernels()), IoLayerFailure);
}

TEST(ExpandWideBand, FailedWriteReportsFalse) {
  WideOutput full = expand(Bytes(100005, 128), 200000, 2, 500);
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.samples.size(), 500u);
  WideOutput fits = expand(Bytes(255, 128), 500, 2, 500);
  EXPECT_TRUE(fits.ok);
  EXPECT_EQ(fits.samples.size(), 500u);
}

TEST(ExpandWideBandLinear, InterpolatesBetweenStoredBytes) {
  struct Case {
    std::int32_t factor;
    Bytes stored;  // exactly the bytes read
    std::int32_t sampleCount;
    Bytes expected;
  };
  const Case cases[] = {
      {3, {0, 30, 60, 90}, 7, {0, 10, 20, 30, 40, 50, 60}},
      // Steps toward a smaller byte truncate toward zero: -10 / 4 is -2.
      {4, {100, 90, 255, 0}, 9, {100, 98, 95, 93, 90, 131, 172, 213, 255}},
      {4, {10, 20}, 4, {10, 12, 15, 17}},
      {3, {200, 100, 0}, 6, {200, 167, 134, 100, 67, 34}},
      {3, {77}, 0, {}},
      {4, {77}, -9, {}},
  };
  for (const Case& c : cases) {
    WideOutput got = expand(withSentinel(c.stored), c.sampleCount, c.factor);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.samples, c.expected) << c.factor << ' ' << c.sampleCount;
    EXPECT_EQ(got.unread, kSentinel) << c.factor << ' ' << c.sampleCount;
  }
}

TEST(ExpandWideBandLinear, FailedWriteReportsFalse) {
  WideOutput full = expand(Bytes(70000, 128), 200000, 3, 500);
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.samples.size(), 500u);
}

}  // namespace
}  // namespace quillo
