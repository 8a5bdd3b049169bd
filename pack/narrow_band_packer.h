#pragma once

#include <cstdint>

#include "analysis/twiddle_table.h"
#include "io/byte_stream.h"

namespace quillo {

// Writes the narrow-band body, one pair at a time: floor(sampleCount / packFactor) + 1 byte pairs (sine byte,
// cosine byte), then the four tail bytes. Reads exactly `sampleCount` bytes of `wavUnit`
// without a status check. False when a write failed: the caller takes the disk-full stop.
// `packFactor` is 1 ... 128 (the driver uses 4 ... 128); `centerBin` is the carrier step
// in table entries.
[[nodiscard]] bool packNarrowBand(ByteStream& wavUnit, ByteStream& packedUnit,
                                  std::int32_t sampleCount, std::int32_t centerBin,
                                  std::int32_t packFactor, const TwiddleTable& twiddles);

// The AVX2 variant (narrow_band_packer_avx2.cpp, x86-64 builds only): the same bytes and
// the same outcome, sixteen pairs at a time.
[[nodiscard]] bool packNarrowBandAvx2(ByteStream& wavUnit, ByteStream& packedUnit,
                                      std::int32_t sampleCount, std::int32_t centerBin,
                                      std::int32_t packFactor, const TwiddleTable& twiddles);

// The doubled, triangle-weighted mean of a window of 2K values, offset by 128, truncated
// and clamped to 0 ... 255.
std::int32_t triangleFilterByte(const float* window, std::int32_t packFactor);

}  // namespace quillo
