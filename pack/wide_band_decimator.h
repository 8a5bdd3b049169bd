#pragma once

#include <cstdint>

#include "analysis/kernels.h"
#include "io/byte_stream.h"
#include "pack/pack_events.h"

namespace quillo {

// The wide-band body: the factor character '2', then floor(sampleCount / 2) bytes of
// the source smoothed by [1 2 1] / 4 (kernels.smoothPairs) and kept at every second
// sample. Reads exactly
// `sampleCount` bytes of `wavUnit` without a status check. False when a write failed:
// the caller takes the disk-full stop.
[[nodiscard]] bool decimateByTwo(PackEvents& events, ByteStream& wavUnit, ByteStream& packedUnit,
                                 std::int32_t sampleCount, const Kernels& kernels);
// Report their own factor, and that they fall back to decimateByTwo.
[[nodiscard]] bool decimateByThree(PackEvents& events, ByteStream& wavUnit, ByteStream& packedUnit,
                                   std::int32_t sampleCount, const Kernels& kernels);
[[nodiscard]] bool decimateByFour(PackEvents& events, ByteStream& wavUnit, ByteStream& packedUnit,
                                  std::int32_t sampleCount, const Kernels& kernels);

// The smoothing on its own: out[o] = (s[2o] + 2 s[2o + 1] + s[2o + 2]) / 4, truncated, for
// o = 0 ... outputs - 1, from s = source. The AVX2 variant (wide_band_decimator_avx2.cpp,
// x86-64 builds only) takes 32 outputs at a time and may read the byte after s[2 outputs].
void smoothPairs(const std::uint8_t* source, std::int32_t outputs, std::uint8_t* out);
void smoothPairsAvx2(const std::uint8_t* source, std::int32_t outputs, std::uint8_t* out);

}  // namespace quillo
