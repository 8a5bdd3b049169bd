#include "pack/narrow_band_packer.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "format/packed_format.h"
#include "kernels/narrow_pack.h"

namespace quillo {

namespace {

// Samples per read at most, in whole batches of sixteen pairs.
constexpr std::int32_t chunkSamples = 8192;

}  // namespace

// Whole pairs a chunk at a time while whole pairs remain; then the pair with the end of
// the data (its missing samples zeros), the tail and the flush.
bool packNarrowBand(ByteStream& wavUnit, ByteStream& packedUnit, std::int32_t sampleCount,
                    std::int32_t centerBin, std::int32_t packFactor, const TwiddleTable& twiddles,
                    const Kernels& kernels) {
  NarrowPackState state = startNarrowPack(centerBin, packFactor, twiddles);
  const std::int32_t k = state.k;
  const std::int32_t chunkPairs = std::max(16 * (chunkSamples / (16 * k)), 16);
  alignas(32) std::uint8_t pending[chunkSamples];
  alignas(32) std::uint8_t pairs[2 * chunkSamples];

  std::int64_t pairsLeft = sampleCount > 0 ? sampleCount / k : 0;
  while (pairsLeft > 0) {
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(chunkPairs, pairsLeft));
    const auto want = static_cast<std::size_t>(n) * static_cast<std::size_t>(k);
    // The chunk where it lies in the stream's buffer, else copied out of the stream.
    const std::uint8_t* samples = wavUnit.borrow(want);
    std::size_t got = want;
    if (samples == nullptr) {
      got = wavUnit.readUpTo(pending, want);
      samples = pending;
    }
    const auto whole = static_cast<std::int32_t>(got / static_cast<std::size_t>(k));
    kernels.packNarrowPairs(samples, whole, state, pairs);
    if (!packedUnit.write(pairs, 2 * static_cast<std::size_t>(whole))) return false;
    // The data ended early: the pairs whose samples came are written, then the read
    // fails as the first missing byte's would.
    if (got < want) wavUnit.failUncheckedRead();
    pairsLeft -= n;
  }

  const std::int64_t consumed = sampleCount > 0 ? sampleCount / k * k : 0;
  const auto last = static_cast<std::int32_t>(std::max<std::int64_t>(sampleCount, 0) - consumed);
  std::array<std::uint8_t, packed::maxNarrowPackFactor> lastSamples{};
  wavUnit.take(lastSamples.data(), static_cast<std::size_t>(last));
  std::array<std::uint8_t, 2 + packed::narrowTailSize> end;
  end.fill(packed::zeroByte);
  packLastNarrowPair(lastSamples.data(), last, state, end.data());
  return packedUnit.write(end.data(), end.size()) && packedUnit.flush();
}

}  // namespace quillo
