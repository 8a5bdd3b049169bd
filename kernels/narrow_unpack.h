#pragma once

#include <array>
#include <cstdint>

#include "format/sampling.h"
#include "kernels/twiddle_table.h"

namespace quillo {

// The narrow-band unpacker's arithmetic, over buffers. Each stored pair begins a block of
// P output samples: each track takes its value, and positions 1 ... P of the tracks, mixed
// with the carrier, become the block's bytes; positions P + 1 ... 3P then move down to
// 1 ... 2P for the next block. The loop over the streams is the unpacker's
// (unpack/narrow_band_unpacker.cpp).

// The narrow-band factors the tracks and the smoothing can serve.
inline constexpr std::int32_t minUnpackFactor = 2;
inline constexpr std::int32_t maxUnpackFactor = 1365;  // three blocks fit into 4096 positions
inline constexpr std::int32_t trackLength = 4096;

// The room an output buffer needs past the bytes a call makes: a faster variant writes
// sixteen at a time.
inline constexpr std::int32_t unpackOutputSlack = 16;

// The pairs every call of a run but the last takes: whole turns of the carrier for the
// factors that fit (a faster variant works a turn of 1024 samples at a time), about 8192
// samples.
inline constexpr std::int32_t narrowUnpackChunkPairs(std::int32_t packFactor) {
  const std::int32_t pairs = 8192 / packFactor;
  return pairs >= 256 ? pairs / 256 * 256 : pairs > 0 ? pairs : 1;
}

// What crosses from one call to the next.
struct NarrowUnpackState {
  std::int32_t p = minUnpackFactor;        // the factor, minUnpackFactor ... maxUnpackFactor
  std::int32_t step = 0;                   // the carrier step, 0 ... 1023
  const TwiddleTable* twiddles = nullptr;  // the run's table
  std::int64_t produced = 0;               // the output samples made so far
  std::int32_t phase = fftLength - 1;      // entry 1024, one table step below angle 0
  // Positions 1 ... 2P of the next block's tracks at indices 0 ... 2P - 1; the rest is
  // the plain unpacker's room for the block itself.
  std::array<float, trackLength> sineTrack{};
  std::array<float, trackLength> cosineTrack{};

  // What the AVX2 variant carries at factor 4, where it keeps no tracks: the stored
  // values of the two blocks before (sine, then cosine), and for each track the means
  // that the last group of four blocks hands to the next, lane by lane.
  double quadBefore[2][2] = {};
  double quadLastMean[2][4] = {};
  double quadFifthMean[2][4] = {};

  // What a faster variant derives from the carrier once per run, kept here so that it is
  // not derived again at every call. `ready` is false until that variant fills it.
  struct Carrier {
    // Output samples 0 ... 1023 of a turn as (sine, cosine), sixteen more past its end.
    alignas(32) double lanes[fftLength + 16][2];
    // At factor 4: group g of sixteen samples, position i, sine then cosine, lane k for
    // sample 16 g + 4 k + i.
    alignas(32) double quad[fftLength / 16][4][2][4];
    bool ready = false;
  } carrier;
};

// The state before the first pair: silent tracks, the carrier at its first entry.
// `packFactor` must lie in minUnpackFactor ... maxUnpackFactor.
NarrowUnpackState startNarrowUnpack(std::int32_t centerBin, std::int32_t packFactor,
                                    const TwiddleTable& twiddles);

// The blocks of `blocks` stored pairs at `pairs` (sine byte, cosine byte): their first
// `count` output bytes (at most blocks P, more than (blocks - 1) P unless this call ends
// the output) into `out`, which has room for unpackOutputSlack bytes more. Every call of
// a run but the last takes narrowUnpackChunkPairs(P) pairs.
void unpackNarrowBlocks(const std::uint8_t* pairs, std::int32_t blocks, std::int32_t count,
                        NarrowUnpackState& state, std::uint8_t* out);
// The AVX2 variant (narrow_unpack_avx2.cpp, x86-64 builds only): blocks in batches (at
// factor 4 four blocks side by side, none waiting for the one before), the same bytes.
void unpackNarrowBlocksAvx2(const std::uint8_t* pairs, std::int32_t blocks, std::int32_t count,
                            NarrowUnpackState& state, std::uint8_t* out);

// The moving average that rounds off the corner at position P, in track positions
// counted from 1: the first window covers first ... last (length positions), its mean
// lands at firstTarget, and the window slides on until its mean lands at lastTarget.
struct SmoothingWindow {
  std::int32_t first;
  std::int32_t last;
  std::int32_t length;
  std::int32_t firstTarget;
  std::int32_t lastTarget;
};

constexpr SmoothingWindow smoothingWindow(std::int32_t packFactor) {
  const std::int32_t p = packFactor;
  const std::int32_t half = p / 2;
  const std::int32_t first = half + p / 8;
  const std::int32_t last = first + p / 4;
  return {first, last, last - first + 1, (first + last) / 2, p + half};
}

// Adds one stored value to a track (positions 1 ... 3P at indices 0 ... 3P - 1) and
// smooths around position P; `scratch` holds at least 2P values. What the unpacker does
// to each track for every stored pair.
void interpolateSample(std::int32_t value, float* track, float* scratch, std::int32_t packFactor);

// The mixing of the unpacker on its own, for tests of every variant on track values of
// any kind: output sample firstSample + i (counted from 0) from position i + 1 of the two
// tracks, i = 0 ... count - 1. The AVX2 variant mixes as the AVX2 unpacker does.
void mixTracks(const float* sineTrack, const float* cosineTrack, std::int32_t count,
               std::int64_t firstSample, std::int32_t centerBin, const TwiddleTable& twiddles,
               std::uint8_t* out);
void mixTracksAvx2(const float* sineTrack, const float* cosineTrack, std::int32_t count,
                   std::int64_t firstSample, std::int32_t centerBin, const TwiddleTable& twiddles,
                   std::uint8_t* out);

}  // namespace quillo
