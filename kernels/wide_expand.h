#pragma once

#include <array>
#include <cstdint>

#include "kernels/wide_band_turns.h"

namespace quillo {

// The factor-2 expander's arithmetic, over buffers: each stored byte is one turn, and
// each turn gives two output bytes. The loop over the streams, with its short reads and
// its count of bytes handed on, is the expander's (unpack/wide_band_expander.cpp).

// The most turns one call takes.
inline constexpr std::int32_t expandChunkTurns = 4096;

// What crosses from one call to the next: Z(2), Z(4) and Z(6) of the next turn, Z(1) of
// it (Z(3) of the turn before, corrected), and the chain's state.
struct WideExpandState {
  std::array<std::int32_t, 3> stored{};
  std::int32_t z1 = 0;
  wide_band::ChainState chain;
};

// The state from the first three stored bytes.
inline WideExpandState startWideExpand(const std::uint8_t* first) {
  WideExpandState state;
  for (int i = 0; i < 3; ++i) state.stored[i] = first[i];
  state.z1 = wide_band::firstCorrected(state.stored.data());
  state.chain = wide_band::guessedState(state.stored.data(), 0);
  return state;
}

// The eight bytes after the last turn (of which the expander hands on what its count
// allows).
inline std::array<std::uint8_t, 8> wideExpandTail(const WideExpandState& state) {
  return wide_band::tailBytes(state.z1, state.stored.data(), state.chain);
}

// `turns` turns (0 ... expandChunkTurns), one stored byte each from `in`: 2 `turns` bytes
// into `out`.
void expandTurns(const std::uint8_t* in, std::int32_t turns, WideExpandState& state,
                 std::uint8_t* out);
// The AVX2 variant (wide_expand_avx2.cpp, x86-64 builds only): the same bytes, the chain
// of corrections in eight segments side by side (wide_band_chain.h).
void expandTurnsAvx2(const std::uint8_t* in, std::int32_t turns, WideExpandState& state,
                     std::uint8_t* out);

}  // namespace quillo
