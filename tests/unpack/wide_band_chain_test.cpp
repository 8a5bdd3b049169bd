// The AVX2 expander's chain of corrections in lanes against the turns one after another:
// every corrected value and the state it leaves, whatever the warm-up, including warm-ups
// too short for the lanes to meet the true chain and bytes made so that they never do.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/kernels.h"
#include "tests/unpack/chain_bytes.h"
#include "kernels/wide_band_chain.h"

namespace quillo {
namespace {

using testing::chainTurn;
using wide_band::ChainState;

struct Chain {
  std::vector<std::int32_t> corrected;  // of turns 0 ... n - 1
  ChainState state;
  bool operator==(const Chain&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Chain& c) {
  return os << c.corrected.size() << " turns, state " << c.state.z3 << ' ' << c.state.z5;
}

Chain turnByTurn(const std::vector<std::int32_t>& stored, std::int32_t n, ChainState state) {
  Chain chain{std::vector<std::int32_t>(static_cast<std::size_t>(n)), state};
  for (std::int32_t i = 0; i < n; ++i) chain.state = chainTurn(stored, i, chain.state, &chain.corrected[i]);
  return chain;
}

// The lanes' result; `again` counts the segments worked a second time.
Chain inLanes(std::vector<std::int32_t> stored, std::int32_t n, std::int32_t warmUp,
              ChainState state, std::int32_t& again) {
  stored.resize(static_cast<std::size_t>(n) + 8, 0);
  std::vector<std::int32_t> corrected(static_cast<std::size_t>(n) + 1, -99999);
  auto scratch = std::make_unique<wide_band::ChainScratch>();
  again = wide_band::correctChainAvx2(stored.data(), n, warmUp, state, corrected.data(), *scratch);
  return {std::vector<std::int32_t>(corrected.begin() + 1, corrected.end()), state};
}

class ChainInLanes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kernelsNamed("avx2") == nullptr) GTEST_SKIP() << "this processor has no AVX2";
  }
};

// Stored values of the four kinds the expander tests use: noise, the two extremes, near
// silence, a slow wander.
std::vector<std::int32_t> storedOfKind(std::int32_t n, int kind, std::mt19937& random) {
  std::vector<std::int32_t> stored(static_cast<std::size_t>(n) + 3);
  std::int32_t level = 128;
  for (std::int32_t& v : stored) {
    switch (kind) {
      case 0: v = static_cast<std::int32_t>(random() % 256); break;
      case 1: v = random() % 2 == 0 ? 0 : 255; break;
      case 2: v = static_cast<std::int32_t>(126 + random() % 5); break;
      default: level = std::clamp(level + static_cast<std::int32_t>(random() % 41) - 20, 0, 255); v = level;
    }
  }
  return stored;
}

// Turn counts on both sides of where lanes begin to be used and where the stride grows
// (every 64 turns), and a whole chunk; warm-ups from none at all to the longest. The
// first state is the expander's own, or any that a run can reach.
TEST_F(ChainInLanes, SameAsTurnAfterTurn) {
  std::mt19937 random(17);
  std::int32_t againWithoutWarmUp = 0;
  for (std::int32_t warmUp : {0, 8, 64, 128}) {
    std::vector<std::int32_t> counts = {0, 1, 2, 63, 64, 65, 127, 1000, 4031, 4095, 4096};
    for (std::int32_t edge : {std::max(warmUp, 8) * 8 + warmUp, 8 * 8 * 8 + warmUp}) {
      for (std::int32_t n : {edge - 1, edge, edge + 1, edge + 63, edge + 64}) counts.push_back(n);
    }
    for (std::int32_t n : counts) {
      for (int kind = 0; kind < 4; ++kind) {
        const std::vector<std::int32_t> stored = storedOfKind(n, kind, random);
        const ChainState start =
            kind == 3 ? ChainState{static_cast<std::int32_t>(random() % 1601) - 800,
                                   static_cast<std::int32_t>(random() % 1601) - 800}
                      : wide_band::guessedState(stored.data(), 0);
        std::int32_t again = 0;
        ASSERT_EQ(inLanes(stored, n, warmUp, start, again), turnByTurn(stored, n, start))
            << "warm-up " << warmUp << ", " << n << " turns, kind " << kind;
        if (warmUp == 0) againWithoutWarmUp += again;
      }
    }
  }
  // Without a warm-up the guesses are the states where the segments begin: wrong, mostly.
  EXPECT_GT(againWithoutWarmUp, 100);
}

// Bytes made so that lanes 1, 4 and 7 are still off the true chain after the warm-up: those
// three segments are worked again, and every value is still the same.
TEST_F(ChainInLanes, LanesThatNeverMeetAreWorkedAgain) {
  for (std::int32_t warmUp : {wide_band::chainWarmUp, wide_band::chainMaxWarmUp}) {
    const std::int32_t n = wide_band::chainChunkTurns;
    const std::vector<std::int32_t> stored = testing::missingStored(n, warmUp, {1, 4, 7}, 3);
    const ChainState start = wide_band::guessedState(stored.data(), 0);
    std::int32_t again = 0;
    ASSERT_EQ(inLanes(stored, n, warmUp, start, again), turnByTurn(stored, n, start));
    EXPECT_EQ(again, 3) << "warm-up " << warmUp;
  }
}

// On bytes like a packer's the guessed lanes meet the true chain within the warm-up: no
// segment of 200 chunks is worked twice.
TEST_F(ChainInLanes, PackerLikeBytesNeedNoSecondPass) {
  std::mt19937 random(23);
  std::int32_t again = 0;
  for (int chunk = 0; chunk < 200; ++chunk) {
    const std::int32_t n = wide_band::chainChunkTurns;
    const std::vector<std::int32_t> stored = storedOfKind(n, 3, random);
    const ChainState start = wide_band::guessedState(stored.data(), 0);
    std::int32_t segments = 0;
    ASSERT_EQ(inLanes(stored, n, wide_band::chainWarmUp, start, segments),
              turnByTurn(stored, n, start));
    again += segments;
  }
  EXPECT_EQ(again, 0);
}

}  // namespace
}  // namespace quillo
