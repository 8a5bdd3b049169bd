// The AVX2 variant of the factor-2 expander: the same turns as expandWideBand in
// wide_band_expander.cpp, with the stored bytes of a chunk taken from the read buffer at
// once where they are there, and the two smoothed bytes of eight turns at a time formed
// in 32-bit lanes. The chain of corrections stays turn after turn, as it must: each
// correction depends on the one two turns before.
#include <immintrin.h>

#include <algorithm>
#include <array>

#include "analysis/target_avx2.h"
#include "unpack/wide_band_expander.h"

namespace quillo {

namespace {

std::uint8_t clampToByte(std::int32_t value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

constexpr std::int32_t chunkTurns = 4096;

struct ExpandChunk {
  // As in the plain expander: stored[i] is Z(2) of turn i, stored[i + 1] ... stored[i + 3]
  // are Z(4), Z(6) and Z(8); corrected[i + 1] is Z(3) of turn i after its correction.
  std::array<std::int32_t, chunkTurns + 3> stored;
  std::array<std::int32_t, chunkTurns + 1> corrected;
  std::array<std::uint8_t, 2 * chunkTurns> bytes;
};

// A quarter, rounded down: where it differs from C++'s division, toward zero, both are
// negative and clamp to 0 alike.
QUILLO_INLINE_AVX2 __m256i quarter(__m256i x) { return _mm256_srai_epi32(x, 2); }

QUILLO_INLINE_AVX2 __m256i at(const std::int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// O1 = (2 Z(2) + Z(1) + Z(3)) / 4 and O2 = (2 Z(3) + Z(2) + Z(4)) / 4 of `turns` turns,
// clamped, eight turns at a time.
QUILLO_TARGET_AVX2 void smoothTurns(const ExpandChunk& chunk, std::int32_t turns,
                                    std::uint8_t* out) {
  std::int32_t i = 0;
  for (; i + 8 <= turns; i += 8) {
    const __m256i s0 = at(chunk.stored.data() + i);
    const __m256i s1 = at(chunk.stored.data() + i + 1);
    const __m256i c0 = at(chunk.corrected.data() + i);
    const __m256i c1 = at(chunk.corrected.data() + i + 1);
    const __m256i o1 =
        quarter(_mm256_add_epi32(_mm256_add_epi32(s0, s0), _mm256_add_epi32(c0, c1)));
    const __m256i o2 =
        quarter(_mm256_add_epi32(_mm256_add_epi32(c1, c1), _mm256_add_epi32(s0, s1)));
    // Within each 128-bit half: O1 and O2 of two turns interleaved, twice; the packs keep
    // that order and saturate, which clamps to 0 ... 255 as clampToByte does.
    const __m256i words =
        _mm256_packs_epi32(_mm256_unpacklo_epi32(o1, o2), _mm256_unpackhi_epi32(o1, o2));
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const __m256i ordered = _mm256_permute4x64_epi64(bytes, 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm256_castsi256_si128(ordered));
  }
  for (; i < turns; ++i) {
    const std::int32_t o1 = (2 * chunk.stored[i] + chunk.corrected[i] + chunk.corrected[i + 1]) / 4;
    const std::int32_t o2 =
        (2 * chunk.corrected[i + 1] + chunk.stored[i] + chunk.stored[i + 1]) / 4;
    out[2 * i] = clampToByte(o1);
    out[2 * i + 1] = clampToByte(o2);
  }
}

// The n stored bytes at `in` into stored[3] ... stored[n + 2].
QUILLO_TARGET_AVX2 void widenStored(const std::uint8_t* in, std::int32_t n, ExpandChunk& chunk) {
  std::int32_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i wide =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + j)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.stored.data() + 3 + j), wide);
  }
  for (; j < n; ++j) chunk.stored[3 + j] = in[j];
}

}  // namespace

QUILLO_TARGET_AVX2 bool expandWideBandAvx2(ByteStream& packedUnit, ByteStream& wavUnit,
                                           std::int32_t sampleCount) {
  ExpandChunk chunk;
  std::array<std::uint8_t, 3> first{};
  packedUnit.take(first.data(), first.size());
  for (int i = 0; i < 3; ++i) chunk.stored[i] = first[i];
  chunk.corrected[0] = (3 * chunk.stored[1] - chunk.stored[0]) / 4;
  std::int32_t z3 = (chunk.stored[0] + chunk.stored[1]) / 2;
  std::int32_t z5 = (chunk.stored[1] + chunk.stored[2]) / 2;

  const std::int64_t count = sampleCount;
  const std::int64_t turns = count > 6 ? (count - 5) / 2 : 1;
  const std::int64_t turnBytes = std::clamp<std::int64_t>(count, 0, 2 * turns);

  std::int64_t done = 0;
  auto handOn = [&](std::int32_t n) {
    smoothTurns(chunk, n, chunk.bytes.data());
    const std::int64_t bytes = std::min<std::int64_t>(turnBytes - 2 * done, 2 * n);
    done += n;
    return bytes <= 0 || wavUnit.write(chunk.bytes.data(), static_cast<std::size_t>(bytes));
  };
  // The corrections of the chunk's first n turns, whose stored bytes are in place.
  auto correct = [&](std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t z4 = chunk.stored[i + 1];
      const std::int32_t z6 = chunk.stored[i + 2];
      const std::int32_t z7 = (z6 + chunk.stored[i + 3]) / 2;
      std::int32_t q = 2 * z6 - z7 - 2 * z4 + z3;
      q = (q / 2 + q) / 4;
      chunk.corrected[i + 1] = z3 - q;
      z3 = z5;
      z5 = z7 + q;
    }
  };

  while (done < turns) {
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(chunkTurns, turns - done));
    // The chunk's stored bytes straight from the read buffer where all of them are there;
    // else one at a time, so that a read that fails ends the run where the plain
    // expander's would, after the bytes of the turns before it.
    if (const std::uint8_t* in = packedUnit.borrow(static_cast<std::size_t>(n))) {
      widenStored(in, n, chunk);
    } else {
      for (std::int32_t i = 0; i < n; ++i) {
        try {
          chunk.stored[i + 3] = packedUnit.takeByte();
        } catch (...) {
          correct(i);
          if (!handOn(i)) return false;
          throw;
        }
      }
    }
    correct(n);
    if (!handOn(n)) return false;
    for (int i = 0; i < 3; ++i) chunk.stored[i] = chunk.stored[n + i];
    chunk.corrected[0] = chunk.corrected[n];
  }

  const std::array<std::int32_t, 8> tail = {
      chunk.corrected[0], chunk.stored[0], z3, chunk.stored[1], z5, chunk.stored[2], z5,
      chunk.stored[2]};
  std::array<std::uint8_t, 8> tailBytes{};
  const auto tailCount =
      static_cast<std::size_t>(std::clamp<std::int64_t>(count - turnBytes, 0, 8));
  for (std::size_t j = 0; j < tailCount; ++j) tailBytes[j] = clampToByte(tail[j]);
  if (tailCount > 0 && !wavUnit.write(tailBytes.data(), tailCount)) return false;
  return wavUnit.flush();
}

}  // namespace quillo
