// The AVX2 variant of the factor-2 expander's turns: the same turns as expandTurns in
// wide_expand.cpp, with the chain of corrections run in eight segments side by side
// (wide_band_chain.h), and the two smoothed bytes of eight turns at a time formed in
// 32-bit lanes.
#include <immintrin.h>

#include <algorithm>
#include <array>

#include "kernels/target_avx2.h"
#include "kernels/wide_band_chain.h"
#include "kernels/wide_expand.h"

namespace quillo {

namespace wide_band {

namespace {

QUILLO_INLINE_AVX2 __m256i load(const std::int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

QUILLO_INLINE_AVX2 void store(std::int32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Rows become columns: r[j] lane L becomes r[L] lane j.
QUILLO_INLINE_AVX2 void transpose(__m256i (&r)[8]) {
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
  const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
  const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// h(t) = (t / 2 + t) / 4 with C++'s divisions toward zero is 3t / 8 toward zero: for
// t >= 0, t / 2 + t is 3t / 2 rounded down, and a quarter of that rounded down is 3t / 8
// rounded down; both forms are odd, h(-t) = -h(t). Toward zero means adding 7 before the
// shift where t is negative.
QUILLO_INLINE_AVX2 __m256i threeEighths(__m256i t) {
  const __m256i thrice = _mm256_add_epi32(_mm256_add_epi32(t, t), t);
  const __m256i bias = _mm256_srli_epi32(_mm256_srai_epi32(t, 31), 29);
  return _mm256_srai_epi32(_mm256_add_epi32(thrice, bias), 3);
}

QUILLO_INLINE_AVX2 __m256i row(const ChainScratch& scratch, std::int32_t k) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(scratch.stored[k]));
}

// Turn k of every lane, from the lane-ordered stored bytes.
QUILLO_INLINE_AVX2 void laneTurn(ChainScratch& scratch, std::int32_t k, __m256i& z3, __m256i& z5) {
  const __m256i z4 = row(scratch, k + 1);
  const __m256i z6 = row(scratch, k + 2);
  const __m256i z7 = _mm256_srai_epi32(_mm256_add_epi32(z6, row(scratch, k + 3)), 1);
  const __m256i c = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(z6, z6), z7),
                                     _mm256_add_epi32(z4, z4));
  const __m256i q = threeEighths(_mm256_add_epi32(c, z3));
  _mm256_store_si256(reinterpret_cast<__m256i*>(scratch.corrected[k]), _mm256_sub_epi32(z3, q));
  z3 = z5;
  z5 = _mm256_add_epi32(z7, q);
}

// Turns from ... to - 1, one after another, as the plain expander works them.
ChainState correctTurns(const std::int32_t* stored, std::int32_t from, std::int32_t to,
                        ChainState s, std::int32_t* corrected) {
  for (std::int32_t i = from; i < to; ++i) corrected[i + 1] = correctTurn(stored, i, s);
  return s;
}

}  // namespace

// The ranges: stored bytes are 0 ... 255, so Z(7) is too and c = 2 Z(6) - Z(7) - 2 Z(4)
// is -765 ... 510. A state of size at most 868 (every guess, midpoints of bytes, is one)
// moves to one of size at most 255 + 3 (765 + 868) / 8 < 868: the states stay that
// small, and 3 (c + z3) is far from overflowing 32 bits.
QUILLO_TARGET_AVX2 std::int32_t correctChainAvx2(const std::int32_t* stored, std::int32_t n,
                                                 std::int32_t warmUp, ChainState& state,
                                                 std::int32_t* corrected,
                                                 ChainScratch& scratch) {
  const ChainLayout layout = chainLayout(n, warmUp);
  if (layout.stride == 0) {
    state = correctTurns(stored, 0, n, state, corrected);
    return 0;
  }
  const std::int32_t stride = layout.stride;
  const std::int32_t laneTurns = layout.laneTurns;

  // Row k, lane L: stored[L * stride + k], for the laneTurns + 3 rows the turns read.
  for (std::int32_t k0 = 0; k0 < laneTurns + 3; k0 += 8) {
    __m256i r[8];
    for (std::int32_t lane = 0; lane < 8; ++lane) r[lane] = load(stored + lane * stride + k0);
    transpose(r);
    for (std::int32_t j = 0; j < 8; ++j) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(scratch.stored[k0 + j]), r[j]);
    }
  }
  // Lane 0 from the true state, the others from their guesses.
  __m256i z3 = _mm256_srai_epi32(_mm256_add_epi32(row(scratch, 0), row(scratch, 1)), 1);
  __m256i z5 = _mm256_srai_epi32(_mm256_add_epi32(row(scratch, 1), row(scratch, 2)), 1);
  z3 = _mm256_blend_epi32(z3, _mm256_set1_epi32(state.z3), 0x01);
  z5 = _mm256_blend_epi32(z5, _mm256_set1_epi32(state.z5), 0x01);
  std::int32_t k = 0;
  for (; k < warmUp; ++k) laneTurn(scratch, k, z3, z5);
  alignas(32) std::array<std::int32_t, 8> met3{};
  alignas(32) std::array<std::int32_t, 8> met5{};
  _mm256_store_si256(reinterpret_cast<__m256i*>(met3.data()), z3);
  _mm256_store_si256(reinterpret_cast<__m256i*>(met5.data()), z5);
  for (; k < laneTurns; ++k) laneTurn(scratch, k, z3, z5);
  alignas(32) std::array<std::int32_t, 8> last3{};
  alignas(32) std::array<std::int32_t, 8> last5{};
  _mm256_store_si256(reinterpret_cast<__m256i*>(last3.data()), z3);
  _mm256_store_si256(reinterpret_cast<__m256i*>(last5.data()), z5);

  // The corrected values back in turn order; a lane's warm-up rows are its predecessor's
  // turns, which that lane writes.
  for (std::int32_t k0 = 0; k0 < laneTurns; k0 += 8) {
    __m256i r[8];
    for (std::int32_t j = 0; j < 8; ++j) {
      r[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(scratch.corrected[k0 + j]));
    }
    transpose(r);
    store(corrected + k0 + 1, r[0]);
    if (k0 < warmUp) continue;
    for (std::int32_t lane = 1; lane < 8; ++lane) store(corrected + lane * stride + k0 + 1, r[lane]);
  }

  // Each lane's segment starts where its predecessor's run ends: its state there must be
  // the predecessor's last, once that one is known right; else the segment is worked again.
  std::int32_t again = 0;
  ChainState truth{last3[0], last5[0]};
  for (std::int32_t lane = 1; lane < 8; ++lane) {
    const std::int32_t begin = lane * stride + warmUp;
    if (ChainState{met3[lane], met5[lane]} == truth) {
      truth = {last3[lane], last5[lane]};
    } else {
      truth = correctTurns(stored, begin, lane * stride + laneTurns, truth, corrected);
      ++again;
    }
  }
  state = correctTurns(stored, 7 * stride + laneTurns, n, truth, corrected);
  return again;
}

}  // namespace wide_band

namespace {

using wide_band::clampToByte;

constexpr std::int32_t chunkTurns = wide_band::chainChunkTurns;

struct ExpandChunk {
  // As in the plain expander: stored[i] is Z(2) of turn i, stored[i + 1] ... stored[i + 3]
  // are Z(4), Z(6) and Z(8); corrected[i + 1] is Z(3) of turn i after its correction. The
  // chain reads stored up to 5 past what a chunk holds.
  std::array<std::int32_t, chunkTurns + 8> stored;
  std::array<std::int32_t, chunkTurns + 1> corrected;
  wide_band::ChainScratch chain;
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

QUILLO_TARGET_AVX2 void expandTurnsAvx2(const std::uint8_t* in, std::int32_t turns,
                                        WideExpandState& state, std::uint8_t* out) {
  const std::int32_t n = std::clamp(turns, 0, chunkTurns);
  ExpandChunk chunk;
  for (int i = 0; i < 3; ++i) chunk.stored[i] = state.stored[i];
  widenStored(in, n, chunk);
  // What the chain reads past the chunk's bytes is unused, but never indeterminate.
  std::fill(chunk.stored.begin() + 3 + n, chunk.stored.begin() + 8 + n, 0);
  chunk.corrected[0] = state.z1;
  (void)wide_band::correctChainAvx2(chunk.stored.data(), n, wide_band::chainWarmUp, state.chain,
                                    chunk.corrected.data(), chunk.chain);
  smoothTurns(chunk, n, out);
  for (int i = 0; i < 3; ++i) state.stored[i] = chunk.stored[n + i];
  state.z1 = chunk.corrected[n];
}

}  // namespace quillo
