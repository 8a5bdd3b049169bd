#pragma once

#include <cstdint>

#include "driver/console.h"
#include "io/byte_stream.h"

namespace quillo {

// The wide-band body: the factor character '2', then floor(sampleCount / 2) bytes of
// the source smoothed by [1 2 1] / 4 and kept at every second sample. Reads exactly
// `sampleCount` bytes of `wavUnit` without a status check. False when a write failed:
// the caller takes the disk-full stop.
[[nodiscard]] bool decimateByTwo(Console& console, ByteStream& wavUnit, ByteStream& packedUnit,
                                 std::int32_t sampleCount);
// Report their own factor, say that it is not implemented, and fall back to decimateByTwo.
[[nodiscard]] bool decimateByThree(Console& console, ByteStream& wavUnit, ByteStream& packedUnit,
                                   std::int32_t sampleCount);
[[nodiscard]] bool decimateByFour(Console& console, ByteStream& wavUnit, ByteStream& packedUnit,
                                  std::int32_t sampleCount);

void reportReduceFactor(Console& console, std::int32_t factor);

}  // namespace quillo
