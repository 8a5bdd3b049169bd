#pragma once

#include <cstdint>

#include "analysis/fft.h"
#include "analysis/twiddle_table.h"
#include "io/byte_stream.h"

namespace quillo {

// The hot routines of the signal core, as one table chosen once when the program starts
// and handed down to the survey, the packers and the unpackers. Each entry has a plain,
// portable version, which reads as the algorithm and is the model the tests hold every
// other version to; a faster variant (AVX2 on x86-64) gives the same bits and leaves the
// same files, and differs only in speed. The tables themselves are made in main/.
struct Kernels {
  const char* name;  // "plain", "avx2"

  // The 1024-point transform in place (Fft1024).
  void (*transform)(SampleBlock& block, const TwiddleTable& table);
  // The powers of terms 0 ... 511 of the transform of 1024 sample bytes (blockPowers).
  void (*blockPowers)(const std::uint8_t* bytes, const TwiddleTable& table, float* power);

  // The survey's work on one block besides the transform: the largest step between
  // consecutive bytes (at least `maxStep`), and the power of term n - 1 added to the sum
  // and raising the peak of bin n, for bins 4 ... 512 (both indexed by bin number).
  std::int32_t (*largestStep)(const std::uint8_t* bytes, std::int32_t maxStep);
  void (*accumulatePowers)(const float* power, float* powerSum, float* powerPeak);

  // The narrow-band body (packNarrowBand).
  bool (*packNarrowBand)(ByteStream& wavUnit, ByteStream& packedUnit, std::int32_t sampleCount,
                         std::int32_t centerBin, std::int32_t packFactor,
                         const TwiddleTable& twiddles);
  // The wide-band decimator's smoothing: out[o] = (s[2o] + 2 s[2o + 1] + s[2o + 2]) / 4 for
  // o = 0 ... outputs - 1; the byte after s[2 outputs] may be read too.
  void (*smoothPairs)(const std::uint8_t* source, std::int32_t outputs, std::uint8_t* out);

  // The narrow-band unpacker (unpackNarrowBand), and its mixing on its own (mixTracks).
  bool (*unpackNarrowBand)(ByteStream& packedUnit, ByteStream& wavUnit, std::int32_t sampleCount,
                           std::int32_t centerBin, std::int32_t packFactor,
                           const TwiddleTable& twiddles);
  void (*mixTracks)(const float* sineTrack, const float* cosineTrack, std::int32_t count,
                    std::int64_t firstSample, std::int32_t centerBin, const TwiddleTable& twiddles,
                    std::uint8_t* out);

  // The wide-band expander of factor '2' (expandWideBand).
  bool (*expandWideBand)(ByteStream& packedUnit, ByteStream& wavUnit, std::int32_t sampleCount);
};

}  // namespace quillo
