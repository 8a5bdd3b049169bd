#pragma once

#include <cstdint>

#include "driver/console.h"
#include "io/byte_stream.h"

namespace quillo {

// Doubles the rate of a wide-band body of factor '2': writes exactly `sampleCount` bytes
// (none when it is 0 or less). Stored bytes are read without a status check. False when
// a write failed: the caller takes the disk-full stop.
[[nodiscard]] bool expandWideBand(Console& console, ByteStream& packedUnit, ByteStream& wavUnit,
                                  std::int32_t sampleCount);

// Expansion of a body stored at 1/3 or 1/4 of the rate (factor '3' or '4'), by linear
// interpolation between stored bytes.
[[nodiscard]] bool expandWideBandLinear(Console& console, ByteStream& packedUnit,
                                        ByteStream& wavUnit, std::int32_t sampleCount,
                                        std::int32_t factor);

void reportExpandFactor(Console& console, std::int32_t factor);

}  // namespace quillo
