#pragma once

#include <cstdint>

namespace quillo {

// The smoothing on its own: out[o] = (s[2o] + 2 s[2o + 1] + s[2o + 2]) / 4, truncated, for
// o = 0 ... outputs - 1, from s = source. The AVX2 variant (smooth_pairs_avx2.cpp,
// x86-64 builds only) takes 32 outputs at a time and may read the byte after s[2 outputs].
void smoothPairs(const std::uint8_t* source, std::int32_t outputs, std::uint8_t* out);
void smoothPairsAvx2(const std::uint8_t* source, std::int32_t outputs, std::uint8_t* out);

}  // namespace quillo
