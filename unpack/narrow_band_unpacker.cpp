#include "unpack/narrow_band_unpacker.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

namespace quillo {

// Chunk after chunk of pairs: a pair is read at the start of every block (also when the
// block then ends at once), and a block cut short ends the output before another pair is
// read.
bool unpackNarrowBand(ByteStream& packedUnit, ByteStream& wavUnit, std::int32_t sampleCount,
                      std::int32_t centerBin, std::int32_t packFactor,
                      const TwiddleTable& twiddles, const Kernels& kernels) {
  // The state holds both tracks and the carrier a variant derives: some 60 kB, kept off
  // the stack.
  const auto state = std::make_unique<NarrowUnpackState>(
      startNarrowUnpack(centerBin, packFactor, twiddles));
  const std::int32_t p = state->p;
  const std::int32_t chunkPairs = narrowUnpackChunkPairs(p);
  std::array<std::uint8_t, 2 * 8192> copied;  // pairs not all in the read buffer
  std::array<std::uint8_t, 8192 + maxUnpackFactor + unpackOutputSlack> bytes;

  // 64-bit, so that a count of INT32_MAX cannot overflow.
  std::int64_t pairsLeft = sampleCount <= 0 ? 1 : std::int64_t{sampleCount} / p + 1;
  std::int64_t samplesLeft = std::max<std::int32_t>(sampleCount, 0);
  while (pairsLeft > 0) {
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(chunkPairs, pairsLeft));
    const auto want = 2 * static_cast<std::size_t>(n);
    const std::uint8_t* pairs = packedUnit.borrow(want);
    std::size_t got = want;
    if (pairs == nullptr) {
      got = packedUnit.readUpTo(copied.data(), want);
      pairs = copied.data();
    }
    const auto blocks = static_cast<std::int32_t>(got / 2);
    const auto count =
        static_cast<std::int32_t>(std::min<std::int64_t>(samplesLeft, std::int64_t{blocks} * p));
    kernels.unpackNarrowBlocks(pairs, blocks, count, *state, bytes.data());
    if (count > 0 && !wavUnit.write(bytes.data(), static_cast<std::size_t>(count))) return false;
    // The pairs ended early: the bytes of the blocks before are handed on, then the read
    // fails as the first missing byte's would.
    if (got < want) packedUnit.failUncheckedRead();
    pairsLeft -= n;
    samplesLeft -= count;
  }
  return wavUnit.flush();
}

}  // namespace quillo
