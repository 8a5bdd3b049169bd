#include "kernels/smooth_pairs.h"

namespace quillo {

void smoothPairs(const std::uint8_t* source, std::int32_t outputs, std::uint8_t* out) {
  for (std::int32_t o = 0; o < outputs; ++o) {
    // [1 2 1] / 4 on the raw offset bytes, truncated: at most 1020 / 4 = 255.
    out[o] = static_cast<std::uint8_t>((source[2 * o] + 2 * source[2 * o + 1] + source[2 * o + 2]) / 4);
  }
}

}  // namespace quillo
