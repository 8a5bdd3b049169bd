#include "pack/narrow_band_packer.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "format/packed_format.h"
#include "kernels/narrow_pack.h"
#if QUILLO_THREADS
#include "analysis/work_ring.h"
#include "io/block_buffer.h"
#endif

namespace quillo {

namespace {

// Samples per read at most, in whole batches of sixteen pairs.
constexpr std::int32_t chunkSamples = 8192;

// The pairs of one read (and one write) of the body.
std::int32_t chunkPairsOf(std::int32_t k) { return std::max(16 * (chunkSamples / (16 * k)), 16); }

// The pair with the end of the data (its missing samples zeros), the tail and the flush.
bool packEnd(ByteStream& wavUnit, ByteStream& packedUnit, std::int32_t sampleCount,
             NarrowPackState& state) {
  const std::int32_t k = state.k;
  const std::int64_t consumed = sampleCount > 0 ? sampleCount / k * k : 0;
  const auto last = static_cast<std::int32_t>(std::max<std::int64_t>(sampleCount, 0) - consumed);
  std::array<std::uint8_t, packed::maxNarrowPackFactor> lastSamples{};
  wavUnit.take(lastSamples.data(), static_cast<std::size_t>(last));
  std::array<std::uint8_t, 2 + packed::narrowTailSize> end;
  end.fill(packed::zeroByte);
  packLastNarrowPair(lastSamples.data(), last, state, end.data());
  return packedUnit.write(end.data(), end.size()) && packedUnit.flush();
}

#if QUILLO_THREADS

// Reads of the body a stretch holds, packed on one thread.
constexpr std::int32_t readsPerStretch = 8;

struct Stretch {
  BlockBuffer<std::uint8_t> samples;  // the K samples before the stretch, then its own
  BlockBuffer<std::uint8_t> out;      // 2 bytes per pair
  std::int64_t firstPair = 0;
  std::int32_t asked = 0;  // pairs asked for
  std::int32_t pairs = 0;  // whole pairs whose samples all came
};

struct StretchWork {
  std::int32_t centerBin;
  std::int32_t packFactor;
  const TwiddleTable* twiddles;
  const Kernels* kernels;
  void operator()(Stretch& stretch) const {
    NarrowPackState state = narrowPackStateAt(centerBin, packFactor, *twiddles,
                                              stretch.firstPair, stretch.samples.data());
    const std::int32_t k = state.k;
    const std::int32_t chunkPairs = chunkPairsOf(k);
    for (std::int32_t done = 0; done < stretch.pairs; done += chunkPairs) {
      const std::int32_t n = std::min(chunkPairs, stretch.pairs - done);
      kernels->packNarrowPairs(stretch.samples.data() + k + static_cast<std::ptrdiff_t>(done) * k,
                               n, state, stretch.out.data() + 2 * static_cast<std::ptrdiff_t>(done));
    }
  }
};

bool packNarrowBandOnThreads(ByteStream& wavUnit, ByteStream& packedUnit, std::int32_t sampleCount,
                             std::int32_t centerBin, std::int32_t packFactor,
                             const TwiddleTable& twiddles, const Kernels& kernels,
                             std::int32_t jobs) {
  const std::int32_t k = narrowWindowFactor(packFactor);
  const std::int32_t chunkPairs = chunkPairsOf(k);
  const std::int32_t stretchPairs = readsPerStretch * chunkPairs;
  WorkRing<Stretch, StretchWork> ring(2 * static_cast<std::size_t>(jobs),
                                      static_cast<std::size_t>(jobs - 1),
                                      StretchWork{centerBin, packFactor, &twiddles, &kernels});
  std::array<std::uint8_t, packed::maxNarrowPackFactor> before{};  // the last whole pair's samples
  const std::int64_t pairsTotal = sampleCount > 0 ? sampleCount / k : 0;
  std::int64_t nextPair = 0;
  std::size_t nextFill = 0;
  std::size_t oldest = 0;
  std::size_t inFlight = 0;
  bool ended = false;
  for (;;) {
    // Read ahead into every free stretch.
    while (!ended && inFlight < ring.size() && nextPair < pairsTotal) {
      Stretch& stretch = ring[nextFill];
      // Each stretch is allocated the first time it is filled: a short recording fills
      // few of the ring's 2 x jobs.
      if (stretch.samples.size() == 0) {
        stretch.samples.allocate(static_cast<std::size_t>(k) * static_cast<std::size_t>(stretchPairs + 1));
        stretch.out.allocate(2 * static_cast<std::size_t>(stretchPairs));
      }
      stretch.firstPair = nextPair;
      stretch.asked = static_cast<std::int32_t>(std::min<std::int64_t>(stretchPairs, pairsTotal - nextPair));
      std::copy_n(before.data(), k, stretch.samples.data());
      const auto want = static_cast<std::size_t>(stretch.asked) * static_cast<std::size_t>(k);
      const std::size_t got = wavUnit.readUpTo(stretch.samples.data() + k, want);
      stretch.pairs = static_cast<std::int32_t>(got / static_cast<std::size_t>(k));
      if (stretch.pairs > 0) {
        std::copy_n(stretch.samples.data() + static_cast<std::ptrdiff_t>(stretch.pairs) * k, k,
                    before.data());
      }
      ended = got < want;
      nextPair += stretch.asked;
      ring.submit(nextFill);
      nextFill = (nextFill + 1) % ring.size();
      ++inFlight;
    }
    if (inFlight == 0) break;

    // The oldest stretch, in the writes one thread makes: one a read, the pairs whose
    // samples came; where a read came short, the read then fails as on one thread.
    ring.await(oldest);
    const Stretch& stretch = ring[oldest];
    for (std::int32_t done = 0; done < stretch.asked; done += chunkPairs) {
      const std::int32_t asked = std::min(chunkPairs, stretch.asked - done);
      const std::int32_t whole = std::clamp(stretch.pairs - done, 0, asked);
      if (!packedUnit.write(stretch.out.data() + 2 * static_cast<std::ptrdiff_t>(done),
                            2 * static_cast<std::size_t>(whole))) {
        return false;
      }
      if (whole < asked) wavUnit.failUncheckedRead();
    }
    ring.release(oldest);
    oldest = (oldest + 1) % ring.size();
    --inFlight;
  }
  NarrowPackState state = narrowPackStateAt(centerBin, packFactor, twiddles, pairsTotal, before.data());
  return packEnd(wavUnit, packedUnit, sampleCount, state);
}

#endif

}  // namespace

// Whole pairs a chunk at a time while whole pairs remain; then the pair with the end of
// the data (its missing samples zeros), the tail and the flush.
bool packNarrowBand(ByteStream& wavUnit, ByteStream& packedUnit, std::int32_t sampleCount,
                    std::int32_t centerBin, std::int32_t packFactor, const TwiddleTable& twiddles,
                    const Kernels& kernels, std::int32_t jobs) {
#if QUILLO_THREADS
  if (jobs > 1) {
    return packNarrowBandOnThreads(wavUnit, packedUnit, sampleCount, centerBin, packFactor,
                                   twiddles, kernels, jobs);
  }
#else
  (void)jobs;
#endif
  NarrowPackState state = startNarrowPack(centerBin, packFactor, twiddles);
  const std::int32_t k = state.k;
  const std::int32_t chunkPairs = chunkPairsOf(k);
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
  return packEnd(wavUnit, packedUnit, sampleCount, state);
}

}  // namespace quillo
