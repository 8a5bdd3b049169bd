#pragma once

// The turns of the factor-2 expander that the plain and the AVX2 expander share: how many
// there are, the state they start from, one turn of the chain of corrections, and the
// tail after the last one. Not for front ends.

#include <algorithm>
#include <array>
#include <cstdint>


namespace quillo::wide_band {

inline std::uint8_t clampToByte(std::int32_t value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Z(3) and Z(5) before a turn.
struct ChainState {
  std::int32_t z3 = 0;
  std::int32_t z5 = 0;
  bool operator==(const ChainState&) const = default;
};

// The midpoints of the stored bytes at p: the expander's first state (p = 0), and the
// guess a lane of the chain starts from.
inline ChainState guessedState(const std::int32_t* stored, std::int32_t p) {
  return {(stored[p] + stored[p + 1]) / 2, (stored[p + 1] + stored[p + 2]) / 2};
}

// Z(1) of the first turn: three times the second stored byte minus the first, over 4.
inline std::int32_t firstCorrected(const std::int32_t* stored) {
  return (3 * stored[1] - stored[0]) / 4;
}

// Turn t writes bytes 2t - 1 and 2t; the turns go on while sampleCount - 6 exceeds the
// count written, at least one. `bytes` is what the turns hand on of sampleCount.
// 64-bit, so that no count can overflow.
struct TurnCount {
  std::int64_t turns;
  std::int64_t bytes;
};
inline TurnCount turnCount(std::int32_t sampleCount) {
  const std::int64_t count = sampleCount;
  const std::int64_t turns = count > 6 ? (count - 5) / 2 : 1;
  return {turns, std::clamp<std::int64_t>(count, 0, 2 * turns)};
}

// Turn i: stored[i + 1] ... stored[i + 3] are Z(4), Z(6) and Z(8). Z(7) is the new
// midpoint; the curvature correction Q moves it and Z(3) apart. Q = T2 - T1 with
// T1 = 2 Z(4) - Z(3) - Z(5), T2 = 2 Z(6) - Z(5) - Z(7): Z(5) cancels, exactly, in
// integers. Gives Z(3) after its correction and moves the state on.
inline std::int32_t correctTurn(const std::int32_t* stored, std::int32_t i, ChainState& s) {
  const std::int32_t z4 = stored[i + 1];
  const std::int32_t z6 = stored[i + 2];
  const std::int32_t z7 = (z6 + stored[i + 3]) / 2;
  std::int32_t q = 2 * z6 - z7 - 2 * z4 + s.z3;
  q = (q / 2 + q) / 4;
  const std::int32_t corrected = s.z3 - q;
  s.z3 = s.z5;
  s.z5 = z7 + q;
  return corrected;
}

// The tail: Z(1) ... Z(8) after the last shift, clamped; the expander hands on as many
// of them as sampleCount allows. `stored` holds Z(2), Z(4) and Z(6).
inline std::array<std::uint8_t, 8> tailBytes(std::int32_t z1, const std::int32_t* stored,
                                             ChainState s) {
  const std::array<std::int32_t, 8> tail = {z1,   stored[0], s.z3, stored[1],
                                            s.z5, stored[2], s.z5, stored[2]};
  std::array<std::uint8_t, 8> bytes{};
  for (std::size_t j = 0; j < tail.size(); ++j) bytes[j] = clampToByte(tail[j]);
  return bytes;
}

}  // namespace quillo::wide_band
