#pragma once

#include <cstdint>

#include "kernels/twiddle_table.h"

namespace quillo {

struct NarrowPackState;
struct NarrowUnpackState;
struct WideExpandState;

// The hot routines of the signal core, as one table chosen once when the program starts
// and handed down to the survey, the packers and the unpackers. Every entry is arithmetic
// over buffers: no stream, no exception, no input or output; the loops around them, in
// analysis/, pack/ and unpack/, read and write the streams and decide what a short read
// or a failed write means. Each entry has a plain, portable version, which reads as the
// algorithm and is the model the tests hold every other version to; a faster variant
// (AVX2 on x86-64) gives the same bits and differs only in speed. The tables are filled
// in kernels.cpp and kernels_x86.cpp.
struct Kernels {
  const char* name;  // "plain", "avx2"

  // The powers of terms 0 ... 511 of the transform of 1024 sample bytes (fft.h).
  void (*blockPowers)(const std::uint8_t* bytes, const TwiddleTable& table, float* power);

  // The survey's work on one block besides the transform (survey_block.h): the largest
  // step between consecutive bytes (at least `maxStep`), and the power of term n - 1 added
  // to the sum and raising the peak of bin n, for bins 4 ... 512 (both indexed by bin
  // number).
  std::int32_t (*largestStep)(const std::uint8_t* bytes, std::int32_t maxStep);
  void (*accumulatePowers)(const float* power, float* powerSum, float* powerPeak);

  // The narrow-band packer's whole pairs (narrow_pack.h): 2 `pairs` bytes from `pairs` K
  // samples. A call may start at any pair (state.consumed any whole number of pairs): the
  // bytes are those of one call from the first pair in every table. The AVX2 one is fastest
  // when calls start on multiples of sixteen pairs from the first, as the packer and its
  // threads make them; it packs the pairs before such a start one at a time.
  void (*packNarrowPairs)(const std::uint8_t* samples, std::int32_t pairs,
                          NarrowPackState& state, std::uint8_t* out);
  // The wide-band decimator's smoothing (smooth_pairs.h): out[o] = (s[2o] + 2 s[2o + 1] +
  // s[2o + 2]) / 4 for o = 0 ... outputs - 1; the byte after s[2 outputs] may be read too.
  void (*smoothPairs)(const std::uint8_t* source, std::int32_t outputs, std::uint8_t* out);

  // The narrow-band unpacker's blocks (narrow_unpack.h): the first `count` bytes of the
  // blocks of `blocks` stored pairs.
  void (*unpackNarrowBlocks)(const std::uint8_t* pairs, std::int32_t blocks, std::int32_t count,
                             NarrowUnpackState& state, std::uint8_t* out);

  // The factor-2 expander's turns (wide_expand.h): 2 `turns` bytes from `turns` stored
  // bytes.
  void (*expandTurns)(const std::uint8_t* in, std::int32_t turns, WideExpandState& state,
                      std::uint8_t* out);

  // The band filter of --band (band_filter.h): `count` exact 32-bit sums of the taps
  // times the samples around each output.
  void (*bandFilterBlock)(const std::int32_t* in, std::int32_t count, const std::int32_t* taps,
                          std::int32_t half, std::int32_t* out);
};

// True when every entry of a table is filled (the tests hold every table to it): a
// designated initialiser may leave an entry out without a word.
constexpr bool isComplete(const Kernels& k) {
  return k.name != nullptr && k.blockPowers != nullptr && k.largestStep != nullptr &&
         k.accumulatePowers != nullptr && k.packNarrowPairs != nullptr &&
         k.smoothPairs != nullptr && k.unpackNarrowBlocks != nullptr && k.expandTurns != nullptr &&
         k.bandFilterBlock != nullptr;
}

}  // namespace quillo
