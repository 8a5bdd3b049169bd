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
//
// With `jobs` above 1 (in builds with threads), stretches of narrowPackChunkPairs pairs
// are packed on that many threads, each from the state narrowPackStateAt makes at its
// start, while this thread reads ahead and writes them in order: the same bytes reach
// the device in the same writes, and a short read or a failed write ends the body where
// it would on one thread. Memory: 2 jobs stretches of at most 64 KiB of samples each.
[[nodiscard]] bool packNarrowBand(ByteStream& wavUnit, ByteStream& packedUnit,
                                  std::int32_t sampleCount, std::int32_t centerBin,
                                  std::int32_t packFactor, const TwiddleTable& twiddles,
                                  const Kernels& kernels, std::int32_t jobs = 1);

}  // namespace quillo
