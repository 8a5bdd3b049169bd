#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/packed_format.h"
#include "kernels/twiddle_table.h"

namespace quillo {

// The narrow-band packer's arithmetic, over buffers. Each pair (sine byte, cosine byte)
// comes from K new samples mixed with the carrier into the newer halves of two windows of
// 2K values, whose older halves are the K samples before; the triangle filter makes each
// window one byte. The loop over the stream is the packer's (pack/narrow_band_packer.cpp).

// The factor held to the windows' size, so that no caller can run past them.
inline std::int32_t narrowWindowFactor(std::int32_t packFactor) {
  return packFactor < 1 ? 1
         : packFactor > packed::maxNarrowPackFactor ? packed::maxNarrowPackFactor
                                                    : packFactor;
}

// What crosses from one call to the next.
struct NarrowPackState {
  static constexpr std::size_t windowCapacity = 2 * packed::maxNarrowPackFactor;
  std::int32_t k = 1;                       // the factor, 1 ... 128
  std::int32_t step = 0;                    // the carrier step, 0 ... 1023
  const TwiddleTable* twiddles = nullptr;   // the run's table
  // The older half of both windows at positions 0 ... K - 1, the newer half behind it.
  std::array<float, windowCapacity> sineWindow{};
  std::array<float, windowCapacity> cosineWindow{};
  std::int32_t phase = fftLength - 1;  // entry 1024: one table step below angle 0
  std::int64_t consumed = 0;           // the samples mixed so far

  // What a faster variant derives from the carrier once per run, kept here so that it is
  // not derived again at every call: the carrier of every place in the turn where a batch
  // of pairs can start. `ready` is false until that variant fills it.
  struct CarrierRows {
    static constexpr std::int32_t capacity = 4096;
    alignas(64) float sine[capacity];
    alignas(64) float cosine[capacity];
    std::int32_t startStep = 0;
    bool ready = false;
    bool fits = false;
  } rows;
};

// The state before the first sample: silent windows, the carrier at its first entry.
NarrowPackState startNarrowPack(std::int32_t centerBin, std::int32_t packFactor,
                                const TwiddleTable& twiddles);

// The state packNarrowPairs leaves after the whole pairs before pair `pair` of a
// recording, made from the K samples of the pair before it alone (`before`; unread for
// pair 0): the windows' older halves, the carrier and the count, to the bit. A run can
// start there, so that stretches of a recording can be packed apart and their bytes
// joined.
NarrowPackState narrowPackStateAt(std::int32_t centerBin, std::int32_t packFactor,
                                  const TwiddleTable& twiddles, std::int64_t pair,
                                  const std::uint8_t* before);

// `pairs` whole pairs from `pairs` K samples at `samples`: 2 `pairs` bytes into `out`.
void packNarrowPairs(const std::uint8_t* samples, std::int32_t pairs, NarrowPackState& state,
                     std::uint8_t* out);
// The AVX2 variant (narrow_pack_avx2.cpp, x86-64 builds only): the same bytes, sixteen
// pairs at a time. Its batches start on whole multiples of sixteen pairs from the
// recording's first (where its carrier rows are made for); a call may start at any pair,
// and the pairs before the next such start are packed one at a time, as the plain kernel
// packs them.
void packNarrowPairsAvx2(const std::uint8_t* samples, std::int32_t pairs, NarrowPackState& state,
                         std::uint8_t* out);

// The last pair, from the `count` samples left (0 ... K - 1), the rest of its newer half
// counting as zeros: 2 bytes into `out`.
void packLastNarrowPair(const std::uint8_t* samples, std::int32_t count, NarrowPackState& state,
                        std::uint8_t* out);

// The doubled, triangle-weighted mean of a window of 2K values, offset by 128, truncated
// and clamped to 0 ... 255.
std::int32_t triangleFilterByte(const float* window, std::int32_t packFactor);

}  // namespace quillo
