#pragma once

// The chain of corrections of the factor-2 expander, run in eight lanes at once (the AVX2
// expander's own, in wide_band_expander_avx2.cpp; here for its tests). Not for front ends.
//
// Per turn i the state (z3, z5) moves as q = h(c + z3) with h(t) = (t / 2 + t) / 4,
// corrected = z3 - q, z3' = z5, z5' = Z(7) + q, where c = 2 Z(6) - Z(7) - 2 Z(4) and
// Z(7) = (Z(6) + Z(8)) / 2 come from the stored bytes alone. h shrinks a difference of
// states to about 3/8 of it, so runs of the chain from different states over the same
// bytes soon meet, and once met they stay together. The turns are split into eight
// segments, one per lane; lane 0 starts from the true state, every other lane from a guess
// `warmUp` turns before its segment, over the bytes of the segment before. A lane whose
// state where its segment begins is not the true state there has its segment worked again
// turn after turn, so the result is exact whatever the bytes; only the speed depends on
// the lanes meeting the true chain.

#include <cstdint>

#include "kernels/wide_band_turns.h"

namespace quillo::wide_band {

// The turns of the expander's chunks, and the most a chain call takes.
constexpr std::int32_t chainChunkTurns = 4096;
// The warm-up the expander uses, and the longest a call takes; a warm-up is a multiple of 8.
constexpr std::int32_t chainWarmUp = 64;
constexpr std::int32_t chainMaxWarmUp = 128;

// The lanes over n turns: lane L runs laneTurns turns from turn L * stride, its first
// warmUp turns (for L > 0) a warm-up. They cover turns 0 ... 7 * stride + laneTurns - 1;
// the rest up to n is worked turn after turn. stride is 0 where n is too short for lanes.
struct ChainLayout {
  std::int32_t stride = 0;
  std::int32_t laneTurns = 0;
};
// The stride is a multiple of 8, so that the lanes run whole blocks of 8 turns, and at
// least the warm-up, so that no more than half the lanes' work is warm-up.
inline ChainLayout chainLayout(std::int32_t n, std::int32_t warmUp) {
  const std::int32_t stride = n < warmUp ? 0 : (n - warmUp) / 64 * 8;
  if (stride < 8 || stride < warmUp) return {};
  return {stride, stride + warmUp};
}

// The lanes' rows, 32-byte aligned; one per chain call at a time.
struct alignas(32) ChainScratch {
  static constexpr std::int32_t rows = chainChunkTurns / 8 + chainMaxWarmUp + 16;
  std::int32_t stored[rows][8];
  std::int32_t corrected[rows][8];
};

// The chain over n turns (0 ... chainChunkTurns): stored[i], stored[i + 1] ... stored[i + 3]
// are Z(2), Z(4), Z(6) and Z(8) of turn i, and stored must be readable up to index n + 7
// (what lies past n + 2 is read but unused). Writes corrected[i + 1], Z(3) of turn i after
// its correction, for every turn, and moves `state` past the n turns, exactly as the
// turns one after another would. `state` is one a run of the chain can reach: each part
// within +-868 (see the ranges in wide_band_expander_avx2.cpp). warmUp is a multiple of 8 up to chainMaxWarmUp. Returns
// the number of segments that had to be worked again.
std::int32_t correctChainAvx2(const std::int32_t* stored, std::int32_t n, std::int32_t warmUp,
                              ChainState& state, std::int32_t* corrected, ChainScratch& scratch);

}  // namespace quillo::wide_band
