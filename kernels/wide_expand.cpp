#include "kernels/wide_expand.h"

#include <algorithm>

namespace quillo {

using wide_band::clampToByte;

// First the chain of corrections, turn after turn, then the two smoothed bytes of every
// turn, which depend on the chain only: O1 = (2 Z(2) + Z(1) + Z(3)) / 4 and
// O2 = (2 Z(3) + Z(2) + Z(4)) / 4, clamped; the divisions truncate toward zero, as C++
// division does.
void expandTurns(const std::uint8_t* in, std::int32_t turns, WideExpandState& state,
                 std::uint8_t* out) {
  turns = std::clamp(turns, 0, expandChunkTurns);
  // stored[i] is the stored byte that Z(2) holds in turn i; stored[i + 1] ... stored[i + 3]
  // are Z(4), Z(6) and Z(8). corrected[i + 1] is Z(3) of turn i after its correction;
  // corrected[0] is Z(1) of the first turn.
  std::array<std::int32_t, expandChunkTurns + 3> stored;
  std::array<std::int32_t, expandChunkTurns + 1> corrected;
  std::copy(state.stored.begin(), state.stored.end(), stored.begin());
  corrected[0] = state.z1;
  for (std::int32_t i = 0; i < turns; ++i) {
    stored[i + 3] = in[i];
    corrected[i + 1] = wide_band::correctTurn(stored.data(), i, state.chain);
  }
  for (std::int32_t i = 0; i < turns; ++i) {
    const std::int32_t o1 = (2 * stored[i] + corrected[i] + corrected[i + 1]) / 4;
    const std::int32_t o2 = (2 * corrected[i + 1] + stored[i] + stored[i + 1]) / 4;
    out[2 * i] = clampToByte(o1);
    out[2 * i + 1] = clampToByte(o2);
  }
  // The next call starts from the window the last turn left.
  for (int i = 0; i < 3; ++i) state.stored[i] = stored[turns + i];
  state.z1 = corrected[turns];
}

}  // namespace quillo
