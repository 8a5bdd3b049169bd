// The narrow-band packer on several threads against one: for factors and lengths around
// the edges of its reads and of the stretches the threads take, with full disks at many
// sizes and sources that end early or fail, the same bytes reach the packed file, the same
// answer comes back (or the same read failure is raised), and the same samples are left
// unread.
// And the state a stretch starts from is the one packing the pairs before it leaves.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "io/io_failure.h"
#include "io/memory_file_system.h"
#include "kernels/narrow_pack.h"
#include "pack/narrow_band_packer.h"
#include "tests/support/kernel_params.h"
#include "tests/support/recording.h"
#include "tests/support/twiddles.h"

namespace quillo {
namespace {

using testing::Bytes;

struct Packed {
  Bytes out;
  Bytes unread;
  bool ok = false;
  bool threw = false;
};

Packed pack(const Bytes& source, std::int32_t sampleCount, std::int32_t centerBin,
            std::int32_t k, const Kernels& kernels, std::int32_t jobs, std::int64_t writeLimit,
            std::int64_t readErrorAt) {
  auto in = makeMemoryFile(source, -1, readErrorAt);
  auto out = makeMemoryFile({}, writeLimit);
  ByteStream wavUnit(makeMemoryDevice(in), "T.WAV");
  ByteStream packedUnit(makeMemoryDevice(out), "T.QLO");
  Packed run;
  try {
    run.ok = packNarrowBand(wavUnit, packedUnit, sampleCount, centerBin, k,
                            testing::builtTwiddles(), kernels, jobs);
  } catch (const IoLayerFailure&) {
    run.threw = true;
  }
  for (std::uint8_t b = 0; wavUnit.readByte(b);) run.unread.push_back(b);
  packedUnit.close();
  run.out = out->bytes;
  return run;
}

class NarrowThreads : public testing::KernelTest {};

TEST_P(NarrowThreads, EveryLengthFullDiskAndShortSourceGivesWhatOneThreadGives) {
  const Kernels& kernels = *GetParam();
  struct Case {
    std::int32_t k;
    std::int32_t samples;      // in the source
    std::int32_t sampleCount;  // the packer is told
    std::int64_t writeLimit = -1;
    std::int64_t readErrorAt = -1;
  };
  // A read is 8192 samples (or the whole pairs nearest under them), a stretch eight reads.
  const std::vector<Case> cases = {
      {32, 0, 0}, {32, 31, 31}, {32, 32, 32}, {32, 8191, 8191}, {32, 8192, 8192},
      {32, 8193, 8193}, {32, 65535, 65535}, {32, 65536, 65536}, {32, 65537, 65537},
      {32, 600000, 600000}, {4, 300001, 300001}, {8, 131072 * 3 + 5, 131072 * 3 + 5},
      {64, 1000000, 1000000}, {128, 65536 * 5 + 127, 65536 * 5 + 127}, {100, 400000, 400000},
      {5, 99999, 99999}, {16, 500000, 500000},
      // The source ends before the count it was given, in and between reads and stretches.
      {32, 65536, 70000}, {32, 65535, 131072}, {32, 8192 * 17 + 3, 600000}, {64, 10, 1000},
      // It fails part way.
      {32, 600000, 600000, -1, 1}, {32, 600000, 600000, -1, 65536}, {32, 600000, 600000, -1, 65537},
      {32, 600000, 600000, -1, 8192 * 21}, {4, 300000, 300000, -1, 123457},
      // The disk fills: in the first write, between writes, at the tail.
      {32, 600000, 600000, 0}, {32, 600000, 600000, 100}, {32, 600000, 600000, 4096},
      {32, 600000, 600000, 37501}, {32, 600000, 600000, 37502}, {4, 300000, 300000, 65536},
      {32, 600000, 600000, 20000, 300000}, {32, 600000, 600000, 30000, 100000},
  };
  for (const Case& c : cases) {
    const Bytes source = testing::noiseBytes(c.samples, static_cast<std::uint32_t>(c.samples + c.k));
    const std::int32_t centerBin = 90 + c.k % 7;
    const Packed one = pack(source, c.sampleCount, centerBin, c.k, kernels, 1, c.writeLimit, c.readErrorAt);
    for (const std::int32_t jobs : {2, 3, 8}) {
      const Packed many = pack(source, c.sampleCount, centerBin, c.k, kernels, jobs, c.writeLimit, c.readErrorAt);
      const std::string what = "K " + std::to_string(c.k) + ", " + std::to_string(c.samples) + " of " +
                               std::to_string(c.sampleCount) + " samples, disk " +
                               std::to_string(c.writeLimit) + ", read error at " +
                               std::to_string(c.readErrorAt) + ", " + std::to_string(jobs) + " threads";
      EXPECT_EQ(many.ok, one.ok) << what;
      EXPECT_EQ(many.threw, one.threw) << what;
      EXPECT_TRUE(many.out == one.out) << what << ": " << many.out.size() << " against " << one.out.size();
      // After a failed write the source is closed unread, so how far the threads had read
      // ahead there is nobody's business; otherwise the same samples are left.
      if (one.ok || one.threw) {
        EXPECT_TRUE(many.unread == one.unread) << what;
      }
    }
  }
}

// The cases above hold the threads to one thread's bytes; this holds the start of each
// stretch to the packing before it, pair by pair, and so would find a wrong state even
// where no case happened to show it in a byte.
TEST_P(NarrowThreads, TheStateAtAPairIsThatOfPackingThePairsBefore) {
  const Kernels& kernels = *GetParam();
  for (const std::int32_t k : {4, 5, 32, 64, 128}) {
    const std::int32_t pairs = 300;
    const Bytes samples = testing::noiseBytes(pairs * k, static_cast<std::uint32_t>(k));
    NarrowPackState state = startNarrowPack(117, k, testing::builtTwiddles());
    std::vector<std::uint8_t> out(2 * pairs);
    // Pairs packed in runs of 16 to 64, as the packer and its threads make their calls
    // (every call but the last starts a whole number of sixteen-pair batches in); the
    // state is held at every run's end.
    std::int32_t p = 0;
    for (;;) {
      const NarrowPackState at = narrowPackStateAt(117, k, testing::builtTwiddles(), p,
                                                   p > 0 ? samples.data() + (p - 1) * k : nullptr);
      const std::string where = "K " + std::to_string(k) + ", pair " + std::to_string(p);
      ASSERT_EQ(at.consumed, state.consumed) << where;
      ASSERT_EQ(at.phase, state.phase) << where;
      ASSERT_EQ(std::memcmp(at.sineWindow.data(), state.sineWindow.data(), k * sizeof(float)), 0) << where;
      ASSERT_EQ(std::memcmp(at.cosineWindow.data(), state.cosineWindow.data(), k * sizeof(float)), 0)
          << where;
      if (p == pairs) break;
      const std::int32_t run = std::min(pairs - p, 16 * (1 + (p / 16) % 4));
      kernels.packNarrowPairs(samples.data() + p * k, run, state, out.data() + 2 * p);
      p += run;
    }
  }
}

// A call may start at any pair, not only where the packer's calls start (a whole number
// of sixteen-pair batches in): from the state at that pair, every table makes the bytes
// of the plain kernel packing the whole recording in one call, and leaves the state at
// the pair it ends before. The starts fall just after, just before and between batch
// edges, and the runs are shorter and longer than a batch.
TEST_P(NarrowThreads, ACallMayStartAtAnyPair) {
  const Kernels& kernels = *GetParam();
  const TwiddleTable& twiddles = testing::builtTwiddles();
  for (const std::int32_t k : {4, 5, 8, 32, 128}) {
    const std::int32_t pairs = 160;
    const Bytes samples = testing::noiseBytes(pairs * k, static_cast<std::uint32_t>(k) + 7);
    NarrowPackState whole = startNarrowPack(117, k, twiddles);
    std::vector<std::uint8_t> expected(2 * pairs);
    packNarrowPairs(samples.data(), pairs, whole, expected.data());
    for (const auto& [start, run] : {std::pair{1, 100}, std::pair{3, 13}, std::pair{15, 17},
                                     std::pair{17, 64}, std::pair{40, 120}, std::pair{31, 1},
                                     std::pair{16, 0}}) {
      const std::string where = "K " + std::to_string(k) + ", pairs " + std::to_string(start) +
                                " to " + std::to_string(start + run);
      NarrowPackState state =
          narrowPackStateAt(117, k, twiddles, start, samples.data() + (start - 1) * k);
      std::vector<std::uint8_t> out(2 * static_cast<std::size_t>(run) + 1, 0x5A);
      kernels.packNarrowPairs(samples.data() + start * k, run, state, out.data());
      EXPECT_EQ(0, std::memcmp(out.data(), expected.data() + 2 * start, 2 * run)) << where;
      EXPECT_EQ(out.back(), 0x5A) << where << ": a byte past the run was written";
      const NarrowPackState after = narrowPackStateAt(117, k, twiddles, start + run,
                                                      samples.data() + (start + run - 1) * k);
      EXPECT_EQ(state.consumed, after.consumed) << where;
      EXPECT_EQ(state.phase, after.phase) << where;
      EXPECT_EQ(0, std::memcmp(state.sineWindow.data(), after.sineWindow.data(), k * sizeof(float)))
          << where;
      EXPECT_EQ(0, std::memcmp(state.cosineWindow.data(), after.cosineWindow.data(),
                               k * sizeof(float)))
          << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernelTable, NarrowThreads, testing::everyKernelTable(),
                         testing::kernelTableName);

}  // namespace
}  // namespace quillo
