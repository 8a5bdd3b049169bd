#pragma once

#include <cstdint>

namespace quillo {

// The band filter over caller buffers: for i = 0 ... count - 1,
//   out[i] = taps[0] x[i + half] + sum over k = 1 ... half of taps[k] (x[i + half - k] + x[i + half + k]),
// with x the signed samples in[0 ... count + 2 half - 1], each in -128 ... 127, and taps
// whose magnitudes times 128 add up to no more than 2^31 - 1 (analysis/band_filter.h
// designs them so). Every sum is then an exact 32-bit integer, so the result does not
// depend on the order of the sums: the AVX2 variant (band_filter_avx2.cpp, x86-64 builds
// only) gives the same values.
void bandFilterBlock(const std::int32_t* in, std::int32_t count, const std::int32_t* taps,
                     std::int32_t half, std::int32_t* out);
void bandFilterBlockAvx2(const std::int32_t* in, std::int32_t count, const std::int32_t* taps,
                         std::int32_t half, std::int32_t* out);

// The filter as a kernel table names it.
using BandFilterKernel = void (*)(const std::int32_t* in, std::int32_t count,
                                  const std::int32_t* taps, std::int32_t half, std::int32_t* out);

}  // namespace quillo
