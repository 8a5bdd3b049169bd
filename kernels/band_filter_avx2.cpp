// The band filter's AVX2 variant: the plain loop (band_filter_loop.h) compiled for AVX2,
// whose 32-bit integer multiplications run eight to a register. The sums are exact
// integers, so the result is the plain one's whatever the order.
#include "kernels/band_filter.h"
#include "kernels/band_filter_loop.h"
#include "kernels/target_avx2.h"

namespace quillo {

QUILLO_TARGET_AVX2 void bandFilterBlockAvx2(const std::int32_t* in, std::int32_t count,
                                            const std::int32_t* taps, std::int32_t half,
                                            std::int32_t* out) {
  bandFilterLoop(in, count, taps, half, out);
}

}  // namespace quillo
