// The AVX2 variant of the narrow-band packer's pairs: whole batches of blocks side by
// side, mixed and filtered with the roundings of the plain steps in narrow_pack.cpp,
// which then make the pairs left over.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "format/packed_format.h"
#include "format/sampling.h"
#include "kernels/narrow_pack.h"
#include "kernels/target_avx2.h"

namespace quillo {

namespace {

constexpr std::int32_t silence = silenceByte;
constexpr std::int32_t maxFactor = packed::maxNarrowPackFactor;

// The batched path: the pairs of a batch are independent, so their accumulators run side
// by side. The mixed samples of a batch are held transposed, one row per position in a
// block and one column per block, as doubles (each the float the plain step stores):
// column 0 is the last block of the batch before, columns 1 ... batchPairs the new
// ones. Pair c of the batch takes its older half from column c - 1, its newer from c.
constexpr std::int32_t batchPairs = 16;
// Column c sits at index c + 3 of its row, so that the newer halves load aligned.
constexpr std::int32_t columnBase = 3;
constexpr std::int32_t rowStride = batchPairs + 4;

struct Columns {
  alignas(64) double sine[maxFactor * rowStride];
  alignas(64) double cosine[maxFactor * rowStride];
};

// The carrier of a batch in the same transposed order, for every place in the turn where
// a batch can start (NarrowPackState::rows). Sample t of the recording (from 0) is mixed
// with table entry (t centerBin - 1) mod 1024 + 1, so a batch's carrier depends only on its
// first sample modulo 1024, a multiple of gcd(batchPairs K, 1024); the tables of all such
// starts take lcm(batchPairs K, 1024) entries, at most 2048 for the factors the driver uses.
using CarrierRows = NarrowPackState::CarrierRows;
constexpr std::int32_t carrierCapacity = CarrierRows::capacity;

std::int32_t greatestCommonDivisor(std::int32_t a, std::int32_t b) {
  while (b != 0) {
    const std::int32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// False when the tables would not fit: the batches then mix from the table one sample at
// a time.
bool buildCarrierRows(CarrierRows& rows, std::int32_t step, std::int32_t k,
                      const TwiddleTable& twiddles) {
  const std::int32_t batchSamples = batchPairs * k;
  rows.startStep = greatestCommonDivisor(batchSamples, fftLength);
  const std::int32_t starts = fftLength / rows.startStep;
  if (static_cast<std::int64_t>(starts) * batchSamples > carrierCapacity) return false;
  for (std::int32_t start = 0; start < starts; ++start) {
    for (std::int32_t j = 0; j < k; ++j) {
      for (std::int32_t c = 0; c < batchPairs; ++c) {
        const std::int64_t t = static_cast<std::int64_t>(start) * rows.startStep + c * k + j;
        const auto entry = static_cast<std::int32_t>((fftLength - 1 + t * step) % fftLength);
        const std::int32_t at = (start * k + j) * batchPairs + c;
        rows.sine[at] = twiddles.sine[entry];
        rows.cosine[at] = twiddles.cosine[entry];
      }
    }
  }
  return true;
}

// What mixing a batch needs: the factor, and the carrier as transposed rows or else as the
// table and its step.
struct MixPlan {
  std::int32_t k = 0;
  std::int32_t step = 0;
  const TwiddleTable* twiddles = nullptr;
  const CarrierRows* rows = nullptr;  // null when the tables did not fit
};

// The rows of the batch whose first sample is number `consumed` (from 0).
const float* sineRows(const MixPlan& plan, std::int64_t consumed) {
  const auto start = static_cast<std::int32_t>(consumed % fftLength) / plan.rows->startStep;
  return plan.rows->sine + start * plan.k * batchPairs;
}
const float* cosineRows(const MixPlan& plan, std::int64_t consumed) {
  const auto start = static_cast<std::int32_t>(consumed % fftLength) / plan.rows->startStep;
  return plan.rows->cosine + start * plan.k * batchPairs;
}

// The mixing without vectors, for the factors and carriers the vector path does not
// take. Each product is exact in double, so the float product of the carrier entry and
// the signed sample is the plain step's rounded double product.
void mixOneByOne(const std::uint8_t* bytes, const MixPlan& plan, std::int64_t consumed,
                 Columns& columns) {
  const std::int32_t k = plan.k;
  if (plan.rows == nullptr) {
    std::int32_t phase =
        static_cast<std::int32_t>((fftLength - 1 + consumed % fftLength * plan.step) % fftLength);
    for (std::int32_t c = 0; c < batchPairs; ++c) {
      for (std::int32_t j = 0; j < k; ++j) {
        const auto v = static_cast<float>(bytes[c * k + j] - silence);
        columns.sine[j * rowStride + columnBase + 1 + c] = plan.twiddles->sine[phase] * v;
        columns.cosine[j * rowStride + columnBase + 1 + c] = plan.twiddles->cosine[phase] * v;
        phase += plan.step;
        if (phase >= fftLength) phase -= fftLength;
      }
    }
    return;
  }
  const float* sine = sineRows(plan, consumed);
  const float* cosine = cosineRows(plan, consumed);
  for (std::int32_t j = 0; j < k; ++j) {
    double* sineRow = columns.sine + j * rowStride + columnBase + 1;
    double* cosineRow = columns.cosine + j * rowStride + columnBase + 1;
    for (std::int32_t c = 0; c < batchPairs; ++c) {
      const auto v = static_cast<float>(bytes[c * k + j] - silence);
      sineRow[c] = sine[j * batchPairs + c] * v;
      cosineRow[c] = cosine[j * batchPairs + c] * v;
    }
  }
}

// Eight positions of eight blocks: the bytes (rows of 8, one per block, `k` apart)
// transposed, so that out[r] holds position r of the eight blocks in its low 8 bytes.
QUILLO_INLINE_AVX2 void transposeBytes(const std::uint8_t* at, std::int32_t k, __m128i out[8]) {
  __m128i row[8];
  for (std::int32_t l = 0; l < 8; ++l) {
    row[l] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + l * k));
  }
  const __m128i a0 = _mm_unpacklo_epi8(row[0], row[1]);
  const __m128i a1 = _mm_unpacklo_epi8(row[2], row[3]);
  const __m128i a2 = _mm_unpacklo_epi8(row[4], row[5]);
  const __m128i a3 = _mm_unpacklo_epi8(row[6], row[7]);
  const __m128i b0 = _mm_unpacklo_epi16(a0, a1);
  const __m128i b1 = _mm_unpackhi_epi16(a0, a1);
  const __m128i b2 = _mm_unpacklo_epi16(a2, a3);
  const __m128i b3 = _mm_unpackhi_epi16(a2, a3);
  const __m128i c0 = _mm_unpacklo_epi32(b0, b2);
  const __m128i c1 = _mm_unpackhi_epi32(b0, b2);
  const __m128i c2 = _mm_unpacklo_epi32(b1, b3);
  const __m128i c3 = _mm_unpackhi_epi32(b1, b3);
  out[0] = c0;
  out[1] = _mm_unpackhi_epi64(c0, c0);
  out[2] = c1;
  out[3] = _mm_unpackhi_epi64(c1, c1);
  out[4] = c2;
  out[5] = _mm_unpackhi_epi64(c2, c2);
  out[6] = c3;
  out[7] = _mm_unpackhi_epi64(c3, c3);
}

// One row: position j of the batch's sixteen blocks (`bytes`, one per lane), mixed with
// the carrier rows into columns 1 ... 16 of that row.
QUILLO_INLINE_AVX2 void mixRowAvx2(__m128i bytes, std::int32_t j, const float* sineRows,
                                   const float* cosineRows, Columns& columns) {
  const float* sine = sineRows + j * batchPairs;
  const float* cosine = cosineRows + j * batchPairs;
  double* sineOut = columns.sine + j * rowStride + columnBase + 1;
  double* cosineOut = columns.cosine + j * rowStride + columnBase + 1;
  const __m256i offset = _mm256_set1_epi32(silence);
  const __m256 low = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_cvtepu8_epi32(bytes), offset));
  const __m256 high = _mm256_cvtepi32_ps(
      _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(bytes, bytes)), offset));
  alignas(32) float mixed[32];
  _mm256_store_ps(mixed, _mm256_mul_ps(_mm256_loadu_ps(sine), low));
  _mm256_store_ps(mixed + 8, _mm256_mul_ps(_mm256_loadu_ps(sine + 8), high));
  _mm256_store_ps(mixed + 16, _mm256_mul_ps(_mm256_loadu_ps(cosine), low));
  _mm256_store_ps(mixed + 24, _mm256_mul_ps(_mm256_loadu_ps(cosine + 8), high));
  for (std::int32_t q = 0; q < 4; ++q) {
    _mm256_store_pd(sineOut + 4 * q, _mm256_cvtps_pd(_mm_load_ps(mixed + 4 * q)));
    _mm256_store_pd(cosineOut + 4 * q, _mm256_cvtps_pd(_mm_load_ps(mixed + 16 + 4 * q)));
  }
}

// K = 4: the 64 bytes of a batch, four blocks to a 16-byte load, regrouped by position.
QUILLO_INLINE_AVX2 void transposeFourPositions(const std::uint8_t* bytes, __m128i rows[4]) {
  const __m128i byPosition = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  __m128i q[4];
  for (std::int32_t i = 0; i < 4; ++i) {
    q[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i)),
                            byPosition);
  }
  const __m128i t0 = _mm_unpacklo_epi32(q[0], q[1]);
  const __m128i t1 = _mm_unpackhi_epi32(q[0], q[1]);
  const __m128i t2 = _mm_unpacklo_epi32(q[2], q[3]);
  const __m128i t3 = _mm_unpackhi_epi32(q[2], q[3]);
  rows[0] = _mm_unpacklo_epi64(t0, t2);
  rows[1] = _mm_unpackhi_epi64(t0, t2);
  rows[2] = _mm_unpacklo_epi64(t1, t3);
  rows[3] = _mm_unpackhi_epi64(t1, t3);
}

// With the transposed carrier and K = 4 or a multiple of 8; other factors mix one
// sample at a time.
QUILLO_TARGET_AVX2 void mixAvx2(const std::uint8_t* bytes, const MixPlan& plan,
                                std::int64_t consumed, Columns& columns) {
  const std::int32_t k = plan.k;
  if (plan.rows == nullptr || (k != 4 && k % 8 != 0)) {
    mixOneByOne(bytes, plan, consumed, columns);
    return;
  }
  const float* sine = sineRows(plan, consumed);
  const float* cosine = cosineRows(plan, consumed);
  if (k == 4) {
    __m128i rows[4];
    transposeFourPositions(bytes, rows);
    for (std::int32_t j = 0; j < 4; ++j) mixRowAvx2(rows[j], j, sine, cosine, columns);
    return;
  }
  // Eight positions at a time: blocks 0 ... 7 in the low half of each row, 8 ... 15 in
  // the high half.
  for (std::int32_t j0 = 0; j0 < k; j0 += 8) {
    __m128i first[8];
    __m128i second[8];
    transposeBytes(bytes + j0, k, first);
    transposeBytes(bytes + 8 * k + j0, k, second);
    for (std::int32_t r = 0; r < 8; ++r) {
      mixRowAvx2(_mm_unpacklo_epi64(first[r], second[r]), j0 + r, sine, cosine, columns);
    }
  }
}

// The plain packer's byte of a sum, in lanes: the same division by K (K + 1), truncation
// and clamps.
QUILLO_INLINE_AVX2 __m128i bytesFromSums(__m256d sum, __m256d scale) {
  const __m256d b =
      _mm256_round_pd(_mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), sum), scale),
                                    _mm256_set1_pd(silenceByte)),
                      _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  // Not at least 0 (NaN included) gives 0, above 255 gives 255.
  const __m256d atLeastZero = _mm256_cmp_pd(b, _mm256_setzero_pd(), _CMP_GE_OQ);
  return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_and_pd(b, atLeastZero), _mm256_set1_pd(255.0)));
}

QUILLO_TARGET_AVX2 void filterAvx2(const Columns& columns, std::int32_t k, std::uint8_t* pairs) {
  constexpr std::int32_t lanes = batchPairs / 4;
  __m256d sineSum[lanes];
  __m256d cosineSum[lanes];
  for (std::int32_t v = 0; v < lanes; ++v) {
    sineSum[v] = _mm256_setzero_pd();
    cosineSum[v] = _mm256_setzero_pd();
  }
  for (std::int32_t m = k; m >= 1; --m) {
    const __m256d weight = _mm256_set1_pd(m);
    const double* sineOlder = columns.sine + (m - 1) * rowStride + columnBase;
    const double* sineNewer = columns.sine + (k - m) * rowStride + columnBase + 1;
    const double* cosineOlder = columns.cosine + (m - 1) * rowStride + columnBase;
    const double* cosineNewer = columns.cosine + (k - m) * rowStride + columnBase + 1;
    for (std::int32_t v = 0; v < lanes; ++v) {
      const __m256d sinePair =
          _mm256_add_pd(_mm256_loadu_pd(sineOlder + 4 * v), _mm256_load_pd(sineNewer + 4 * v));
      const __m256d cosinePair =
          _mm256_add_pd(_mm256_loadu_pd(cosineOlder + 4 * v), _mm256_load_pd(cosineNewer + 4 * v));
      // Rounded to float and widened back: S is a float after every step.
      sineSum[v] = _mm256_cvtps_pd(
          _mm256_cvtpd_ps(_mm256_add_pd(sineSum[v], _mm256_mul_pd(weight, sinePair))));
      cosineSum[v] = _mm256_cvtps_pd(
          _mm256_cvtpd_ps(_mm256_add_pd(cosineSum[v], _mm256_mul_pd(weight, cosinePair))));
    }
  }

  const __m256d scale = _mm256_set1_pd(static_cast<double>(k * (k + 1)));
  for (std::int32_t v = 0; v < lanes; v += 2) {
    const __m128i sine =
        _mm_packs_epi32(bytesFromSums(sineSum[v], scale), bytesFromSums(sineSum[v + 1], scale));
    const __m128i cosine =
        _mm_packs_epi32(bytesFromSums(cosineSum[v], scale), bytesFromSums(cosineSum[v + 1], scale));
    // Eight pairs: sine byte, cosine byte.
    const __m128i words = _mm_unpacklo_epi16(sine, cosine);
    const __m128i wordsHigh = _mm_unpackhi_epi16(sine, cosine);
    const __m128i pairBytes = _mm_packus_epi16(words, wordsHigh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + 8 * v), pairBytes);
  }
}

}  // namespace

QUILLO_TARGET_AVX2 void packNarrowPairsAvx2(const std::uint8_t* samples, std::int32_t pairs,
                                            NarrowPackState& state, std::uint8_t* out) {
  const std::int32_t k = state.k;
  const std::int32_t step = state.step;
  const TwiddleTable& twiddles = *state.twiddles;
  // The carrier rows are those of batches that start a whole number of batches after the
  // recording's first pair. A call that starts elsewhere (the packer and its threads never
  // make one, but nothing else holds a caller to it) packs the pairs up to the next such
  // start one step at a time first; a count of samples that is not a whole number of pairs
  // never reaches one, and every pair is then packed so.
  if (state.consumed % k != 0) {
    packNarrowPairs(samples, pairs, state, out);
    return;
  }
  const std::int64_t offset = state.consumed / k % batchPairs;
  const auto lead = static_cast<std::int32_t>(
      std::min<std::int64_t>(pairs, offset == 0 ? 0 : batchPairs - offset));
  if (lead > 0) {
    packNarrowPairs(samples, lead, state, out);
    samples += static_cast<std::ptrdiff_t>(lead) * k;
    out += 2 * static_cast<std::ptrdiff_t>(lead);
    pairs -= lead;
  }
  const std::int32_t batches = pairs / batchPairs;
  if (batches > 0) {
    CarrierRows& rows = state.rows;
    if (!rows.ready) {
      rows.fits = buildCarrierRows(rows, step, k, twiddles);
      rows.ready = true;
    }
    MixPlan plan;
    plan.k = k;
    plan.step = step;
    plan.twiddles = &twiddles;
    if (rows.fits) plan.rows = &rows;
    Columns columns;
    // The older halves: the block before the first of this call (zeros before the first
    // sample of all). Each is a float, so the doubles hold them exactly.
    for (std::int32_t j = 0; j < k; ++j) {
      columns.sine[j * rowStride + columnBase] = state.sineWindow[j];
      columns.cosine[j * rowStride + columnBase] = state.cosineWindow[j];
    }

    const std::int32_t batchSamples = batchPairs * k;
    for (std::int32_t batch = 0; batch < batches; ++batch) {
      mixAvx2(samples + static_cast<std::ptrdiff_t>(batch) * batchSamples, plan, state.consumed,
              columns);
      filterAvx2(columns, k, out + 2 * batchPairs * batch);
      state.consumed += batchSamples;
      for (std::int32_t j = 0; j < k; ++j) {
        columns.sine[j * rowStride + columnBase] =
            columns.sine[j * rowStride + columnBase + batchPairs];
        columns.cosine[j * rowStride + columnBase] =
            columns.cosine[j * rowStride + columnBase + batchPairs];
      }
    }

    // The last block taken becomes the older half; the carrier runs on from the samples
    // consumed.
    for (std::int32_t j = 0; j < k; ++j) {
      state.sineWindow[j] = static_cast<float>(columns.sine[j * rowStride + columnBase]);
      state.cosineWindow[j] = static_cast<float>(columns.cosine[j * rowStride + columnBase]);
    }
    state.phase =
        static_cast<std::int32_t>((fftLength - 1 + state.consumed % fftLength * step) % fftLength);
  }
  // The pairs short of a batch, one step at a time.
  const std::int32_t done = batches * batchPairs;
  packNarrowPairs(samples + static_cast<std::ptrdiff_t>(done) * k, pairs - done, state,
                  out + 2 * done);
}


}  // namespace quillo
