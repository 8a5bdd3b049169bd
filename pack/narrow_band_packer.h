#pragma once

#include <cstdint>

#include "io/byte_stream.h"
#include "kernels/kernel_table.h"
#include "kernels/twiddle_table.h"

namespace quillo {

// Writes the narrow-band body: floor(sampleCount / packFactor) + 1 byte pairs (sine
// byte, cosine byte), then the four tail bytes, the pairs made by `kernels`. Reads exactly
// `sampleCount` bytes of `wavUnit` without a status check: where they stop short, the
// pairs whose samples all came are written and the read fails as an unchecked read does.
// False when a write failed: the caller takes the disk-full stop. `packFactor` is 1 ...
// 128 (the driver uses 4 ... 128); `centerBin` is the carrier step in table entries.
[[nodiscard]] bool packNarrowBand(ByteStream& wavUnit, ByteStream& packedUnit,
                                  std::int32_t sampleCount, std::int32_t centerBin,
                                  std::int32_t packFactor, const TwiddleTable& twiddles,
                                  const Kernels& kernels);

}  // namespace quillo
