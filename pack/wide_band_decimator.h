#pragma once

#include <cstdint>

#include "kernels/kernel_table.h"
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

}  // namespace quillo
