#pragma once

#include <cstdint>

#include "io/byte_stream.h"
#include "kernels/kernel_table.h"
#include "kernels/narrow_unpack.h"
#include "kernels/twiddle_table.h"

namespace quillo {

// Writes exactly `sampleCount` bytes (none when it is 0 or less) from the stored pairs,
// mixed up to the carrier at `centerBin` (0 ... 511), the blocks made by `kernels`. Reads
// floor(sampleCount / P) + 1 pairs without a status check (one pair when sampleCount is 0
// or less): a read that fails first hands on every byte of the blocks before it, so the
// file and the outcome are those of writing byte by byte. False when a write failed: the
// caller takes the disk-full stop. `packFactor` must lie in minUnpackFactor ...
// maxUnpackFactor.
[[nodiscard]] bool unpackNarrowBand(ByteStream& packedUnit, ByteStream& wavUnit,
                                    std::int32_t sampleCount, std::int32_t centerBin,
                                    std::int32_t packFactor, const TwiddleTable& twiddles,
                                    const Kernels& kernels);

}  // namespace quillo
