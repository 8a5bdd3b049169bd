// The band filter's AVX2 variant: the plain loop compiled for AVX2, whose 32-bit integer
// multiplications run eight to a register. The sums are exact integers, so the result is
// the plain one's whatever the order.
#include "kernels/band_filter.h"
#include "kernels/target_avx2.h"

namespace quillo {

QUILLO_TARGET_AVX2 void bandFilterBlockAvx2(const std::int32_t* in, std::int32_t count,
                                            const std::int32_t* taps, std::int32_t half,
                                            std::int32_t* out) {
  constexpr std::int32_t lanes = 32;
  std::int32_t first = 0;
  for (; first + lanes <= count; first += lanes) {
    const std::int32_t* mid = in + first + half;
    std::int32_t acc[lanes];
    for (std::int32_t j = 0; j < lanes; ++j) acc[j] = taps[0] * mid[j];
    for (std::int32_t k = 1; k <= half; ++k) {
      const std::int32_t t = taps[k];
      const std::int32_t* before = mid - k;
      const std::int32_t* after = mid + k;
      for (std::int32_t j = 0; j < lanes; ++j) acc[j] += t * (before[j] + after[j]);
    }
    for (std::int32_t j = 0; j < lanes; ++j) out[first + j] = acc[j];
  }
  for (; first < count; ++first) {
    const std::int32_t* mid = in + first + half;
    std::int32_t acc = taps[0] * mid[0];
    for (std::int32_t k = 1; k <= half; ++k) acc += taps[k] * (mid[-k] + mid[k]);
    out[first] = acc;
  }
}

}  // namespace quillo
