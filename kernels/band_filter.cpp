/*
 * Instantiates the shared always-inline loop without a target attribute, as the plain band filter
 * kernel.
 */
#include "kernels/band_filter.h"

#include "kernels/band_filter_loop.h"

namespace quillo {

void bandFilterBlock(const std::int32_t* in, std::int32_t count, const std::int32_t* taps,
                     std::int32_t half, std::int32_t* out) {
  bandFilterLoop(in, count, taps, half, out);
}

}  // namespace quillo
