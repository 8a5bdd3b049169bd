#pragma once

#include <cstdint>

#include "io/byte_stream.h"
#include "kernels/kernel_table.h"

namespace quillo {

// Doubles the rate of a wide-band body of factor '2', its turns made by `kernels`: writes
// exactly `sampleCount` bytes (none when it is 0 or less). Reads 3 + m stored bytes
// without a status check, m the number of loop turns (at least one): sampleCount / 2 for
// an even count of 8 or more, (sampleCount + 1) / 2 for an odd one of 7 or more, else 4.
// A read that fails ends the run after the bytes of the turns before it. False when a
// write failed: the caller takes the disk-full stop.
[[nodiscard]] bool expandWideBand(ByteStream& packedUnit, ByteStream& wavUnit,
                                  std::int32_t sampleCount, const Kernels& kernels);

// Expansion of a body stored at 1/3 or 1/4 of the rate (factor '3' or '4'), by linear
// interpolation: stored byte b(q) stands for output samples q * factor ... (q + 1) *
// factor - 1, and output sample n = q * factor + r is
// b(q) + trunc((b(q + 1) - b(q)) * r / factor). Writes exactly `sampleCount` bytes and
// reads ceil(sampleCount / factor) + 1 stored bytes (one when sampleCount is 0 or less)
// without a status check. False when a write failed.
[[nodiscard]] bool expandWideBandLinear(ByteStream& packedUnit, ByteStream& wavUnit,
                                        std::int32_t sampleCount, std::int32_t factor);

}  // namespace quillo
