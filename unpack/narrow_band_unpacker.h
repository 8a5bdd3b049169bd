#pragma once

#include <cstdint>

#include "analysis/twiddle_table.h"
#include "io/byte_stream.h"

namespace quillo {

// The narrow-band factors the tracks and the smoothing can serve.
inline constexpr std::int32_t minUnpackFactor = 2;
inline constexpr std::int32_t maxUnpackFactor = 1365;  // three blocks fit into 4096 positions
inline constexpr std::int32_t trackLength = 4096;

// Writes exactly `sampleCount` bytes (none when it is 0 or less) from the stored pairs,
// mixed up to the carrier at `centerBin` (0 ... 511). Reads floor(sampleCount / P) + 1
// pairs without a status check (one pair when sampleCount is 0 or less). False when a
// write failed: the caller takes the disk-full stop. `packFactor` must lie in
// minUnpackFactor ... maxUnpackFactor. One block and one byte at a time.
[[nodiscard]] bool unpackNarrowBand(ByteStream& packedUnit, ByteStream& wavUnit,
                                    std::int32_t sampleCount, std::int32_t centerBin,
                                    std::int32_t packFactor, const TwiddleTable& twiddles);

// The AVX2 variant (narrow_band_unpacker_avx2.cpp, x86-64 builds only): blocks in
// batches (at factor 4 four blocks side by side, none waiting for the one before) and the
// bytes handed on in bulk, writing the same bytes, and leaving the same file on a
// failure, as unpackNarrowBand. Its work areas live on the stack, about 62 kB.
[[nodiscard]] bool unpackNarrowBandAvx2(ByteStream& packedUnit, ByteStream& wavUnit,
                                        std::int32_t sampleCount, std::int32_t centerBin,
                                        std::int32_t packFactor, const TwiddleTable& twiddles);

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
// smooths around position P; `scratch` holds at least 2P values. What unpackNarrowBand
// does to each track for every stored pair.
void interpolateSample(std::int32_t value, float* track, float* scratch, std::int32_t packFactor);

// The mixing of unpackNarrowBand on its own, for tests of every variant on track values
// of any kind: output sample firstSample + i (counted from 0) from position i + 1 of the
// two tracks, i = 0 ... count - 1. The AVX2 variant mixes as the AVX2 unpacker does.
void mixTracks(const float* sineTrack, const float* cosineTrack, std::int32_t count,
               std::int64_t firstSample, std::int32_t centerBin, const TwiddleTable& twiddles,
               std::uint8_t* out);
void mixTracksAvx2(const float* sineTrack, const float* cosineTrack, std::int32_t count,
                   std::int64_t firstSample, std::int32_t centerBin, const TwiddleTable& twiddles,
                   std::uint8_t* out);

}  // namespace quillo
