#pragma once

#include <cstdint>

namespace quillo {

// The band filter's one loop (band_filter.h says what it computes), written once and
// compiled twice: for every machine in band_filter.cpp, and for AVX2 in
// band_filter_avx2.cpp, where its 32-bit multiplications run eight to a register. Thirty-two
// outputs at a time have their sums held in registers while every tap pair passes over
// them; the sums are exact, so their order is free.
[[gnu::always_inline]] inline void bandFilterLoop(const std::int32_t* in, std::int32_t count,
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
