// The AVX2 variant of the transform and of the block powers: eight butterflies at a
// time, the rotations in double lanes each rounded to float once, as the plain transform
// in fft.cpp rounds them, so that every bit is the same.
#include <immintrin.h>

#include <cstdint>

#include "kernels/fft.h"
#include "kernels/target_avx2.h"

namespace quillo {

namespace {

constexpr std::int32_t silence = silenceByte;

// Stages 1 and 2 on eight groups of four at once, the groups i0 + 32 rev3(j) for lanes
// j = 0 ... 7: their sources (i reversed) are then the eight consecutive positions
// from i0 reversed, in each quarter of the block. `load(at, re, im)` gives the eight
// values from position `at` on.
template <class Load>
QUILLO_INLINE_AVX2 void firstTwoStagesAvx2(Load load, float* __restrict workRe,
                                           float* __restrict workIm, const TwiddleTable& table) {
  // Where the group of lane j goes: 4 (i0 + 32 rev3(j)), lanes j and j + 4 paired.
  constexpr std::int32_t laneGroup[8] = {0, 128, 64, 192, 32, 160, 96, 224};
  for (std::int32_t i0 = 0; i0 < 32; ++i0) {
    const std::int32_t s = table.quadSources[i0];
    __m256 xr0, xr1, xr2, xr3, xi0, xi1, xi2, xi3;
    load(s, xr0, xi0);
    load(s + 512, xr1, xi1);
    load(s + 256, xr2, xi2);
    load(s + 768, xr3, xi3);
    const __m256 r0 = _mm256_add_ps(xr0, xr1), i0v = _mm256_add_ps(xi0, xi1);
    const __m256 r1 = _mm256_sub_ps(xr0, xr1), i1 = _mm256_sub_ps(xi0, xi1);
    const __m256 r2 = _mm256_add_ps(xr2, xr3), i2 = _mm256_add_ps(xi2, xi3);
    const __m256 r3 = _mm256_sub_ps(xr2, xr3), i3 = _mm256_sub_ps(xi2, xi3);
    const __m256 outRe[4] = {_mm256_add_ps(r0, r2), _mm256_add_ps(r1, i3), _mm256_sub_ps(r0, r2),
                             _mm256_sub_ps(r1, i3)};
    const __m256 outIm[4] = {_mm256_add_ps(i0v, i2), _mm256_sub_ps(i1, r3), _mm256_sub_ps(i0v, i2),
                             _mm256_add_ps(i1, r3)};
    // Transpose: four vectors of eight lanes into eight groups of four.
    for (int part = 0; part < 2; ++part) {
      const __m256* out = part == 0 ? outRe : outIm;
      float* work = part == 0 ? workRe : workIm;
      const __m256 t0 = _mm256_unpacklo_ps(out[0], out[1]);
      const __m256 t1 = _mm256_unpackhi_ps(out[0], out[1]);
      const __m256 t2 = _mm256_unpacklo_ps(out[2], out[3]);
      const __m256 t3 = _mm256_unpackhi_ps(out[2], out[3]);
      const __m256 lanes[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                               _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
      for (int j = 0; j < 4; ++j) {
        _mm_storeu_ps(work + 4 * (i0 + laneGroup[j]), _mm256_castps256_ps128(lanes[j]));
        _mm_storeu_ps(work + 4 * (i0 + laneGroup[j + 4]), _mm256_extractf128_ps(lanes[j], 1));
      }
    }
  }
}

// The loaders: a block's values, or sample bytes with imaginary parts 0 (whose sums of
// zeros the compiler may then fold; they are exact either way).
struct BlockLoadAvx2 {
  const float* re;
  const float* im;
  QUILLO_INLINE_AVX2 void operator()(std::int32_t at, __m256& xr, __m256& xi) const {
    xr = _mm256_loadu_ps(re + at);
    xi = _mm256_loadu_ps(im + at);
  }
};

struct ByteLoadAvx2 {
  const std::uint8_t* bytes;
  QUILLO_INLINE_AVX2 void operator()(std::int32_t at, __m256& xr, __m256& xi) const {
    const __m256i wide =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + at)));
    xr = _mm256_cvtepi32_ps(_mm256_sub_epi32(wide, _mm256_set1_epi32(silence)));
    xi = _mm256_setzero_ps();
  }
};

// Four butterflies (b + id) (wr + i wi) side by side: the products and sums in double
// lanes, each rounded to float once, as the scalar butterfly does. The factors are
// floats, so every product is exact in double and a fused multiply-add rounds the very
// sum that a product and an add would: the same bits, one multiply fewer.
QUILLO_INLINE_AVX2_FMA void rotateAvx2(__m128 b, __m128 d, __m256d wr, __m256d wi, __m128& tr,
                                       __m128& ti) {
  const __m256d bd = _mm256_cvtps_pd(b);
  const __m256d dd = _mm256_cvtps_pd(d);
  tr = _mm256_cvtpd_ps(_mm256_fmsub_pd(wr, bd, _mm256_mul_pd(wi, dd)));
  ti = _mm256_cvtpd_ps(_mm256_fmadd_pd(wr, dd, _mm256_mul_pd(wi, bd)));
}

// Stage 3 (half-span 4) from the work arrays into the block: one group of eight per step.
QUILLO_INLINE_AVX2_FMA void stageFourAvx2(const float* __restrict fromRe,
                                          const float* __restrict fromIm, float* __restrict re,
                                          float* __restrict im, const double* wr,
                                          const double* wi) {
  const __m256d cw = _mm256_loadu_pd(wr);
  const __m256d sw = _mm256_loadu_pd(wi);
  for (std::int32_t g = 0; g < fftLength; g += 8) {
    const __m128 a = _mm_loadu_ps(fromRe + g), c = _mm_loadu_ps(fromIm + g);
    __m128 tr, ti;
    rotateAvx2(_mm_loadu_ps(fromRe + g + 4), _mm_loadu_ps(fromIm + g + 4), cw, sw, tr, ti);
    _mm_storeu_ps(re + g + 4, _mm_sub_ps(a, tr));
    _mm_storeu_ps(im + g + 4, _mm_sub_ps(c, ti));
    _mm_storeu_ps(re + g, _mm_add_ps(a, tr));
    _mm_storeu_ps(im + g, _mm_add_ps(c, ti));
  }
}

// A stage of half-span h >= 8 in place, eight butterflies per step.
template <std::int32_t h>
QUILLO_INLINE_AVX2_FMA void stageAvx2(float* __restrict re, float* __restrict im,
                                      const double* __restrict wr, const double* __restrict wi) {
  for (std::int32_t g = 0; g < fftLength; g += 2 * h) {
    for (std::int32_t m = 0; m < h; m += 8) {
      const std::int32_t p = g + m;
      const std::int32_t q = p + h;
      __m128 trLow, tiLow, trHigh, tiHigh;
      rotateAvx2(_mm_loadu_ps(re + q), _mm_loadu_ps(im + q), _mm256_loadu_pd(wr + m),
                 _mm256_loadu_pd(wi + m), trLow, tiLow);
      rotateAvx2(_mm_loadu_ps(re + q + 4), _mm_loadu_ps(im + q + 4), _mm256_loadu_pd(wr + m + 4),
                 _mm256_loadu_pd(wi + m + 4), trHigh, tiHigh);
      const __m256 tr = _mm256_set_m128(trHigh, trLow);
      const __m256 ti = _mm256_set_m128(tiHigh, tiLow);
      const __m256 a = _mm256_loadu_ps(re + p);
      const __m256 c = _mm256_loadu_ps(im + p);
      _mm256_storeu_ps(re + q, _mm256_sub_ps(a, tr));
      _mm256_storeu_ps(im + q, _mm256_sub_ps(c, ti));
      _mm256_storeu_ps(re + p, _mm256_add_ps(a, tr));
      _mm256_storeu_ps(im + p, _mm256_add_ps(c, ti));
    }
  }
}

// Stages 4 to 9 (half-spans 8 to 256) in place.
QUILLO_INLINE_AVX2_FMA void stagesFourToNineAvx2(float* re, float* im, const TwiddleTable& table) {
  const double* wr = table.stageCos.data();
  const double* wi = table.stageMinusSin.data();
  stageAvx2<8>(re, im, wr + 4, wi + 4);
  stageAvx2<16>(re, im, wr + 12, wi + 12);
  stageAvx2<32>(re, im, wr + 28, wi + 28);
  stageAvx2<64>(re, im, wr + 60, wi + 60);
  stageAvx2<128>(re, im, wr + 124, wi + 124);
  stageAvx2<256>(re, im, wr + 252, wi + 252);
}

// Two sets of four doubles rounded to float, the first set in the low half.
QUILLO_INLINE_AVX2 __m256 roundedPair(__m256d low, __m256d high) {
  return _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
}

// Stores eight vectors v[0 ... 7] crosswise: lane j of them, in that order, as the eight
// floats from out + 4 laneGroup[j] on.
QUILLO_INLINE_AVX2 void storeCrosswise(const __m256 v[8], float* out) {
  constexpr std::int32_t laneGroup[8] = {0, 128, 64, 192, 32, 160, 96, 224};
  __m256 u[8];
  for (int half = 0; half < 2; ++half) {
    const __m256* w = v + 4 * half;
    const __m256 t0 = _mm256_unpacklo_ps(w[0], w[1]);
    const __m256 t1 = _mm256_unpackhi_ps(w[0], w[1]);
    const __m256 t2 = _mm256_unpacklo_ps(w[2], w[3]);
    const __m256 t3 = _mm256_unpackhi_ps(w[2], w[3]);
    u[4 * half + 0] = _mm256_shuffle_ps(t0, t2, 0x44);
    u[4 * half + 1] = _mm256_shuffle_ps(t0, t2, 0xEE);
    u[4 * half + 2] = _mm256_shuffle_ps(t1, t3, 0x44);
    u[4 * half + 3] = _mm256_shuffle_ps(t1, t3, 0xEE);
  }
  // u[k] holds lanes k and k + 4 of v[0 ... 3], u[k + 4] those of v[4 ... 7]: their low
  // halves make lane k, their high halves lane k + 4, each stored whole.
  for (int k = 0; k < 4; ++k) {
    _mm256_storeu_ps(out + 4 * laneGroup[k], _mm256_permute2f128_ps(u[k], u[k + 4], 0x20));
    _mm256_storeu_ps(out + 4 * laneGroup[k + 4], _mm256_permute2f128_ps(u[k], u[k + 4], 0x31));
  }
}

// Stages 1 to 3 of sample bytes, whose imaginary parts are 0, from the bytes into the
// block, sixteen steps of eight groups of eight positions. Lane j of step e holds the
// group from position 8e + 4 laneGroup[j]: its quads 2e + laneGroup[j] and the one after,
// each from eight consecutive sources, as in firstTwoStagesAvx2.
//
// Real input keeps many parts exactly 0, and a rotation of a real value needs no double:
// its two products are exact there, and rounding one of them to float is a float
// product. So after stages 1 and 2 each quad is (A0, 0), (r1, -r3), (A2, 0), (r1, r3);
// stage 3 rotates position 0 by 1 (TR = b, TI = 0) and position 2 by float products, and
// only positions 1 and 3 in double, both from the same two converted values. The signs
// of the zeros may differ from those of the step-by-step transform; no power does, since
// a zero's sign changes only the sign of a zero.
QUILLO_INLINE_AVX2_FMA void firstThreeStagesOfBytesAvx2(const std::uint8_t* bytes, float* re,
                                                       float* im, const TwiddleTable& table) {
  const ByteLoadAvx2 load{bytes};
  const double* wr = table.stageCos.data();
  const double* wi = table.stageMinusSin.data();
  const __m256d c1 = _mm256_set1_pd(wr[1]), s1 = _mm256_set1_pd(wi[1]);
  const __m256d c3 = _mm256_set1_pd(wr[3]), s3 = _mm256_set1_pd(wi[3]);
  const __m256 c2 = _mm256_set1_ps(static_cast<float>(wr[2]));
  const __m256 s2 = _mm256_set1_ps(static_cast<float>(wi[2]));
  const __m256 zero = _mm256_setzero_ps();
  for (std::int32_t e = 0; e < 16; ++e) {
    // Stages 1 and 2 of the even quad (E) and the odd one (O): A0, r1, A2, r3.
    __m256 quad[2][4];
    for (int odd = 0; odd < 2; ++odd) {
      const std::int32_t s = table.quadSources[2 * e + odd];
      __m256 x0, x1, x2, x3, unused;
      load(s, x0, unused);
      load(s + 512, x1, unused);
      load(s + 256, x2, unused);
      load(s + 768, x3, unused);
      const __m256 r0 = _mm256_add_ps(x0, x1), r1 = _mm256_sub_ps(x0, x1);
      const __m256 r2 = _mm256_add_ps(x2, x3), r3 = _mm256_sub_ps(x2, x3);
      quad[odd][0] = _mm256_add_ps(r0, r2);
      quad[odd][1] = r1;
      quad[odd][2] = _mm256_sub_ps(r0, r2);
      quad[odd][3] = r3;
    }
    const __m256 eA0 = quad[0][0], eR1 = quad[0][1], eA2 = quad[0][2], eR3 = quad[0][3];
    const __m256 oA0 = quad[1][0], oR1 = quad[1][1], oA2 = quad[1][2], oR3 = quad[1][3];

    // Position 1 of O is (r1, -r3), position 3 is (r1, r3): with d = -r3 at position 1,
    // c b - s d = c r1 + s r3 and c d + s b = s r1 - c r3.
    const __m256d r1Low = _mm256_cvtps_pd(_mm256_castps256_ps128(oR1));
    const __m256d r1High = _mm256_cvtps_pd(_mm256_extractf128_ps(oR1, 1));
    const __m256d r3Low = _mm256_cvtps_pd(_mm256_castps256_ps128(oR3));
    const __m256d r3High = _mm256_cvtps_pd(_mm256_extractf128_ps(oR3, 1));
    const __m256 tr1 = roundedPair(_mm256_fmadd_pd(c1, r1Low, _mm256_mul_pd(s1, r3Low)),
                                   _mm256_fmadd_pd(c1, r1High, _mm256_mul_pd(s1, r3High)));
    const __m256 ti1 = roundedPair(_mm256_fmsub_pd(s1, r1Low, _mm256_mul_pd(c1, r3Low)),
                                   _mm256_fmsub_pd(s1, r1High, _mm256_mul_pd(c1, r3High)));
    const __m256 tr3 = roundedPair(_mm256_fmsub_pd(c3, r1Low, _mm256_mul_pd(s3, r3Low)),
                                   _mm256_fmsub_pd(c3, r1High, _mm256_mul_pd(s3, r3High)));
    const __m256 ti3 = roundedPair(_mm256_fmadd_pd(c3, r3Low, _mm256_mul_pd(s3, r1Low)),
                                   _mm256_fmadd_pd(c3, r3High, _mm256_mul_pd(s3, r1High)));
    const __m256 tr2 = _mm256_mul_ps(c2, oA2);
    const __m256 ti2 = _mm256_mul_ps(s2, oA2);
    const __m256 eIm1 = _mm256_sub_ps(zero, eR3);

    const __m256 outRe[8] = {_mm256_add_ps(eA0, oA0), _mm256_add_ps(eR1, tr1),
                             _mm256_add_ps(eA2, tr2), _mm256_add_ps(eR1, tr3),
                             _mm256_sub_ps(eA0, oA0), _mm256_sub_ps(eR1, tr1),
                             _mm256_sub_ps(eA2, tr2), _mm256_sub_ps(eR1, tr3)};
    const __m256 outIm[8] = {zero, _mm256_add_ps(eIm1, ti1), ti2, _mm256_add_ps(eR3, ti3),
                             zero, _mm256_sub_ps(eIm1, ti1), _mm256_sub_ps(zero, ti2),
                             _mm256_sub_ps(eR3, ti3)};
    storeCrosswise(outRe, re + 8 * e);
    storeCrosswise(outIm, im + 8 * e);
  }
}

// The factors of stage 10 start at entry 508 of the stage tables.
constexpr std::int32_t lastStageFactors = 508;

}  // namespace

QUILLO_TARGET_AVX2_FMA void Fft1024Avx2(SampleBlock& block, const TwiddleTable& table) {
  float* re = block.re.data();
  float* im = block.im.data();
  alignas(64) float workRe[fftLength];
  alignas(64) float workIm[fftLength];
  firstTwoStagesAvx2(BlockLoadAvx2{re, im}, workRe, workIm, table);
  stageFourAvx2(workRe, workIm, re, im, table.stageCos.data(), table.stageMinusSin.data());
  stagesFourToNineAvx2(re, im, table);
  stageAvx2<512>(re, im, table.stageCos.data() + lastStageFactors,
                 table.stageMinusSin.data() + lastStageFactors);
}

// Stage 10 keeps only the terms 0 ... 511 (a + TR, c + TI) and reduces them to power:
// re^2 + im^2 in double, rounded to float once.
QUILLO_TARGET_AVX2_FMA void blockPowersAvx2(const std::uint8_t* bytes, const TwiddleTable& table,
                                            float* power) {
  // The imaginary parts a little way past the real ones, not exactly 4096 bytes on: a
  // load from one array then never looks to the processor like a store to the other.
  constexpr std::int32_t spacing = fftLength + 16;
  alignas(64) float area[2 * spacing];
  float* re = area;
  float* im = area + spacing;
  firstThreeStagesOfBytesAvx2(bytes, re, im, table);
  stagesFourToNineAvx2(re, im, table);
  const double* wr = table.stageCos.data() + lastStageFactors;
  const double* wi = table.stageMinusSin.data() + lastStageFactors;
  // Four terms per step, in 128-bit halves throughout: no vector is split or joined.
  for (std::int32_t m = 0; m < fftLength / 2; m += 4) {
    __m128 tr, ti;
    rotateAvx2(_mm_loadu_ps(re + m + 512), _mm_loadu_ps(im + m + 512), _mm256_loadu_pd(wr + m),
               _mm256_loadu_pd(wi + m), tr, ti);
    const __m256d termRe = _mm256_cvtps_pd(_mm_add_ps(_mm_loadu_ps(re + m), tr));
    const __m256d termIm = _mm256_cvtps_pd(_mm_add_ps(_mm_loadu_ps(im + m), ti));
    _mm_storeu_ps(power + m, _mm256_cvtpd_ps(_mm256_fmadd_pd(termRe, termRe,
                                                             _mm256_mul_pd(termIm, termIm))));
  }
}

}  // namespace quillo
