// The factor-2 expander's chain of corrections turn after turn, and stored bytes made so
// that chains started from the lanes' guesses never meet the true one within a warm-up.
#pragma once

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/support/recording.h"
#include "kernels/wide_band_chain.h"

namespace quillo::testing {

using wide_band::ChainState;

// One turn of the chain over stored[i + 1] ... stored[i + 3] (Z(4), Z(6), Z(8)):
// T1 = 2 Z(4) - Z(3) - Z(5), T2 = 2 Z(6) - Z(5) - Z(7), Q = (T2 - T1) moved to
// (Q / 2 + Q) / 4; Z(3) - Q is the corrected value, Z(7) + Q the next Z(5).
inline ChainState chainTurn(const std::vector<std::int32_t>& stored, std::int32_t i,
                            ChainState s, std::int32_t* corrected = nullptr) {
  const std::int32_t z4 = stored[i + 1];
  const std::int32_t z6 = stored[i + 2];
  const std::int32_t z7 = (z6 + stored[i + 3]) / 2;
  const std::int32_t t1 = 2 * z4 - s.z3 - s.z5;
  const std::int32_t t2 = 2 * z6 - s.z5 - z7;
  std::int32_t q = t2 - t1;
  q = (q / 2 + q) / 4;
  if (corrected != nullptr) *corrected = s.z3 - q;
  return {s.z5, z7 + q};
}

// Stored values of turns 0 ... n - 1 (n + 3 of them): noise, except in the warm-ups of the
// lanes in `misses` (of the lanes chainLayout(n, warmUp) gives), where every byte is
// chosen so that the chain from the lane's guess and the true one, from the guess at turn
// 0 as the expander starts, are still apart where the lane's segment begins.
inline std::vector<std::int32_t> missingStored(std::int32_t n, std::int32_t warmUp,
                                               const std::vector<std::int32_t>& misses,
                                               std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::int32_t> stored(static_cast<std::size_t>(n) + 3);
  for (std::int32_t& v : stored) v = static_cast<std::int32_t>(random() % 256);
  const wide_band::ChainLayout layout = wide_band::chainLayout(n, warmUp);
  if (layout.stride == 0) throw std::invalid_argument("too few turns for lanes");
  ChainState truth = wide_band::guessedState(stored.data(), 0);
  std::int32_t i = 0;
  for (std::int32_t lane : misses) {
    const std::int32_t from = lane * layout.stride;
    for (; i < from; ++i) truth = chainTurn(stored, i, truth);
    ChainState guess = wide_band::guessedState(stored.data(), from);
    for (; i < from + warmUp; ++i) {
      // The byte that leaves the two most components apart, the first such from a random
      // start.
      const std::int32_t offset = static_cast<std::int32_t>(random() % 256);
      std::int32_t best = -1;
      int bestApart = -1;
      for (std::int32_t b = 0; b < 256; ++b) {
        const std::int32_t byte = (offset + b) % 256;
        stored[i + 3] = byte;
        const ChainState t = chainTurn(stored, i, truth);
        const ChainState g = chainTurn(stored, i, guess);
        const int apart = (t.z3 != g.z3) + (t.z5 != g.z5);
        if (apart > bestApart) {
          bestApart = apart;
          best = byte;
        }
      }
      stored[i + 3] = best;
      truth = chainTurn(stored, i, truth);
      guess = chainTurn(stored, i, guess);
    }
    if (guess == truth) throw std::logic_error("the guessed chain met the true one");
  }
  return stored;
}

inline Bytes asBytes(const std::vector<std::int32_t>& values) {
  return Bytes(values.begin(), values.end());
}

}  // namespace quillo::testing
