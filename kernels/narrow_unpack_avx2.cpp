// The AVX2 variant of the narrow-band unpacker's blocks: in batches, both tracks side by
// side in the two lanes of a double register, with the roundings of the plain unpacker in
// narrow_unpack.cpp, so that every byte is the same.
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "kernels/narrow_unpack.h"
#include "kernels/target_avx2.h"

namespace quillo {

namespace {

constexpr std::int32_t zeroLevel = silenceByte;

// Both tracks side by side, the sine track first. The two lanes of a double register
// carry the two tracks through exactly the operations that interpolateSample makes on
// one; every store into a track rounds to float as it does.
using TrackPair = float[2];
using LanePair = double[2];

inline __m128d loadLanes(const TrackPair& pair) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadu_si64(pair)));
}

inline void storeLanes(TrackPair& pair, __m128d value) {
  _mm_storeu_si64(pair, _mm_castps_si128(_mm_cvtpd_ps(value)));
}

inline __m128d roundToFloat(__m128d value) { return _mm_cvtps_pd(_mm_cvtpd_ps(value)); }

// Blocks are worked on in batches, so that the chains of repeated subtractions and of
// sliding sums of several blocks run side by side instead of one after another. Factors
// above 128, which the packer never writes, go one block at a time.
constexpr std::int32_t maxBatch = 16;
constexpr std::int32_t batchPositions = 1024;
constexpr std::int32_t maxBatchedFactor = 128;
constexpr std::int32_t chainsAtOnce = 4;

constexpr std::int32_t batchFor(std::int32_t p) {
  return p > maxBatchedFactor ? 1 : std::clamp(batchPositions / p, 2, maxBatch);
}

// Positions a window reads: the first window, then one more per slide.
constexpr std::int32_t windowSpan(const SmoothingWindow& window) {
  return window.length + window.lastTarget - window.firstTarget;
}

// What the work areas must hold, the largest over every factor: a batch of b blocks
// writes into the frames of b + 2 blocks, and the mixer reads up to 15 positions past the
// last sample; the windows of a batch (one window below 8, where they go in order) take
// span + 1 positions each, and three more past the last for the copying.
struct Capacities {
  std::int32_t batchedPairs = 0;  // the frames of the factors up to 128
  std::int32_t pairs = 0;
  std::int32_t chains = 0;
  std::int32_t windows = 0;
  std::int32_t samples = 0;
};

constexpr Capacities capacities() {
  Capacities c;
  for (std::int32_t p = minUnpackFactor; p <= maxUnpackFactor; ++p) {
    const std::int32_t batch = batchFor(p);
    const std::int32_t stride = windowSpan(smoothingWindow(p)) + 1;
    c.pairs = std::max(c.pairs, (batch + 2) * p + 16);
    if (p <= maxBatchedFactor) {
      c.batchedPairs = std::max(c.batchedPairs, (batch + 2) * p + 16);
      c.chains = std::max(c.chains, batch * p);
    }
    c.windows = std::max(c.windows, (p >= 8 ? batch : 1) * stride);
    c.samples = std::max(c.samples, batch * p);
  }
  return c;
}

constexpr Capacities capacity = capacities();
constexpr std::int32_t outputCapacity = 2048;
static_assert(outputCapacity >= capacity.samples);

// The work areas of one call, on the stack, the same whatever the length of the file.
// The chains are only used by batched factors, whose frames take little room, so they
// share their storage with the frames' far end.
struct Workspace {
  // Position 1 of the frame of the first block of the batch is pairs[0].
  alignas(32) TrackPair pairs[capacity.pairs];
  // What the windows read, span + 1 entries per block.
  alignas(32) TrackPair windows[capacity.windows + 3];
  alignas(32) std::uint8_t output[outputCapacity + 16];

  // Entry k of a chain is the ramp after k subtractions, P entries per pair of the batch;
  // past the frames of every batched factor.
  static constexpr std::int32_t chainOffset = batchPositions + 2 * maxBatchedFactor + 16;
  LanePair* chains() { return reinterpret_cast<LanePair*>(pairs + chainOffset); }
};

static_assert(Workspace::chainOffset % 4 == 0);
static_assert(Workspace::chainOffset >= capacity.batchedPairs);
static_assert(Workspace::chainOffset + 2 * capacity.chains <= capacity.pairs);
static_assert(sizeof(Workspace) <= 64 * 1024);

// The carrier starts at entry 1024, one table step below angle 0, as the packer's did,
// and steps by centerBin entries per sample.
void fillCarrier(LanePair* carrier, std::int32_t centerBin, const TwiddleTable& twiddles) {
  const std::int32_t phaseStep = carrierStep(centerBin);
  for (std::int32_t n = 0, phase = fftLength - 1; n < fftLength + 16; ++n) {
    carrier[n][0] = twiddles.sine[phase];
    carrier[n][1] = twiddles.cosine[phase];
    phase += phaseStep;
    if (phase >= fftLength) phase -= fftLength;
  }
}

// The chains of up to four pairs side by side: D = v / P rounded to float, then
// V = V - D again and again, in double.
template <int count>
[[gnu::always_inline]] inline void rampChains(const __m128d* values, std::int32_t p,
                                              LanePair* chains) {
  const __m128d divisor = _mm_set1_pd(p);
  __m128d steps[count];
  __m128d ramps[count];
  for (int c = 0; c < count; ++c) {
    steps[c] = roundToFloat(_mm_div_pd(values[c], divisor));
    ramps[c] = values[c];
  }
  for (std::int32_t k = 1; k < p; ++k) {
    for (int c = 0; c < count; ++c) {
      ramps[c] = _mm_sub_pd(ramps[c], steps[c]);
      _mm_store_pd(chains[c * p + k], ramps[c]);
    }
  }
}

void rampChainsOf(const __m128d* values, std::int32_t pairs, std::int32_t p, Workspace& ws) {
  for (std::int32_t i = 0; i < pairs; i += chainsAtOnce) {
    LanePair* chains = ws.chains() + i * p;
    switch (std::min(pairs - i, chainsAtOnce)) {
      case 1: rampChains<1>(values + i, p, chains); break;
      case 2: rampChains<2>(values + i, p, chains); break;
      case 3: rampChains<3>(values + i, p, chains); break;
      default: rampChains<4>(values + i, p, chains); break;
    }
  }
}

// The moving averages of up to four blocks side by side, each from its copied window:
// the first window's sum rounded to float after every term, then the sliding sum in
// double, each mean rounded to float as it is stored.
template <int count>
[[gnu::always_inline]] inline void smoothFrames(TrackPair* x, std::int32_t p, const TrackPair* w,
                                                std::int32_t stride,
                                                const SmoothingWindow& window) {
  const std::int32_t m = window.length;
  const __m128d length = _mm_set1_pd(m);
  __m128d sums[count];
  for (int c = 0; c < count; ++c) sums[c] = loadLanes(w[c * stride]);
  for (std::int32_t i = 1; i < m; ++i) {
    for (int c = 0; c < count; ++c) {
      sums[c] = roundToFloat(_mm_add_pd(sums[c], loadLanes(w[c * stride + i])));
    }
  }
  for (std::int32_t j = window.firstTarget, i = 0;; ++j, ++i) {
    for (int c = 0; c < count; ++c) storeLanes(x[c * p + j - 1], _mm_div_pd(sums[c], length));
    if (j == window.lastTarget) break;
    for (int c = 0; c < count; ++c) {
      const TrackPair* wc = w + c * stride;
      sums[c] = _mm_add_pd(_mm_sub_pd(sums[c], loadLanes(wc[i])), loadLanes(wc[i + m]));
    }
  }
}

void smoothFramesOf(TrackPair* x, std::int32_t frames, std::int32_t p, const TrackPair* w,
                    std::int32_t stride, const SmoothingWindow& window) {
  for (std::int32_t i = 0; i < frames; i += chainsAtOnce) {
    TrackPair* xi = x + i * p;
    const TrackPair* wi = w + i * stride;
    switch (std::min(frames - i, chainsAtOnce)) {
      case 1: smoothFrames<1>(xi, p, wi, stride, window); break;
      case 2: smoothFrames<2>(xi, p, wi, stride, window); break;
      case 3: smoothFrames<3>(xi, p, wi, stride, window); break;
      default: smoothFrames<4>(xi, p, wi, stride, window); break;
    }
  }
}

// The levels of eight mixed values y, before the saturating packs clamp them to bytes:
// 128 + floor(y), taken in float. That equals the truncation of the double y + 128 for
// every float y except those in [-2^-47, 0), for which y + 128 rounds to 128: floor(y) is
// raised to 0 there.
QUILLO_INLINE_AVX2 __m256i levelsOf(__m256 y) {
  const __m256 bound = _mm256_andnot_ps(_mm256_cmp_ps(y, _mm256_set1_ps(-0x1p-47f), _CMP_GE_OQ),
                                        _mm256_set1_ps(-1024.0f));
  const __m256 whole =
      _mm256_min_ps(_mm256_max_ps(_mm256_floor_ps(y), bound), _mm256_set1_ps(1024.0f));
  return _mm256_add_epi32(_mm256_cvttps_epi32(whole), _mm256_set1_epi32(zeroLevel));
}

// The per-position parts of the work.
struct Avx2Kernel {
  // Frame positions P + m rise by the ramp of the pair (added, over the previous pair's
  // falling half); 2P holds the value; 2P + m fall with the ramp (assigned); 3P is 0.
  // Two positions at a time; the rising positions take the chain backwards, two entries
  // put together in that order as they are loaded.
  QUILLO_TARGET_AVX2 static void placeRamps(TrackPair* x, __m128d value, const LanePair* chain,
                                            std::int32_t p) {
    TrackPair* rise = x + p;
    TrackPair* fall = x + 2 * p;
    std::int32_t m = 1;
    for (; m + 1 < p; m += 2) {
      const __m256d backward = _mm256_insertf128_pd(
          _mm256_castpd128_pd256(_mm_load_pd(chain[p - m])), _mm_load_pd(chain[p - m - 1]), 1);
      const __m256d previous = _mm256_cvtps_pd(_mm_loadu_ps(rise[m - 1]));
      _mm_storeu_ps(rise[m - 1], _mm256_cvtpd_ps(_mm256_add_pd(previous, backward)));
      _mm_storeu_ps(fall[m - 1], _mm256_cvtpd_ps(_mm256_loadu_pd(chain[m])));
    }
    for (; m < p; ++m) {
      storeLanes(rise[m - 1], _mm_add_pd(loadLanes(rise[m - 1]), _mm_load_pd(chain[p - m])));
      storeLanes(fall[m - 1], _mm_load_pd(chain[m]));
    }
    storeLanes(x[2 * p - 1], value);
    storeLanes(x[3 * p - 1], _mm_setzero_pd());
  }

  // Copies what a window reads, before the smoothing overwrites it, four positions at a
  // time: up to three more, which the next block's window or the room left past the
  // windows takes.
  QUILLO_TARGET_AVX2 static void copyWindow(const TrackPair* x, TrackPair* w,
                                            const SmoothingWindow& window) {
    const TrackPair* from = x + window.first - 1;
    const std::int32_t span = windowSpan(window);
    for (std::int32_t i = 0; i < span; i += 4) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(w[i]),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from[i])));
    }
  }

  // The ramps of one pair, for the factors that go one block at a time, to the same
  // positions and with the same roundings as placeRamps, two positions at a time. The
  // ramp after k subtractions is formed at once as v - k D: the stored value v is a whole
  // number of at most 128 in size and D = v / P rounded to float, so every v - j D with
  // j < P is a multiple of D's last place of at most 128 in size (42 significant bits at
  // most, for D of at least 1/1365), and k D fits 35: each subtraction of the chain and
  // both of these operations are exact, and give the same double.
  QUILLO_TARGET_AVX2 static void placeRampsAtOnce(TrackPair* x, __m128d value, std::int32_t p) {
    const __m128d step = roundToFloat(_mm_div_pd(value, _mm_set1_pd(p)));
    const __m256d steps = _mm256_broadcast_pd(&step);
    const __m256d values = _mm256_broadcast_pd(&value);
    std::int32_t k = 1;
    for (; k + 1 < p; k += 2) {
      // Lanes s, c of ramps k and k + 1.
      const __m256d counts = _mm256_setr_pd(k, k, k + 1, k + 1);
      const __m256d ramps = _mm256_sub_pd(values, _mm256_mul_pd(counts, steps));
      _mm_storeu_ps(x[2 * p + k - 1], _mm256_cvtpd_ps(ramps));
      // Rising positions 2P - k - 1 and 2P - k take ramps k + 1 and k.
      const __m256d backward = _mm256_permute2f128_pd(ramps, ramps, 0x01);
      const __m256d previous = _mm256_cvtps_pd(_mm_loadu_ps(x[2 * p - k - 2]));
      _mm_storeu_ps(x[2 * p - k - 2], _mm256_cvtpd_ps(_mm256_add_pd(previous, backward)));
    }
    for (; k < p; ++k) {
      const __m128d ramp = _mm_sub_pd(value, _mm_mul_pd(_mm_set1_pd(k), step));
      storeLanes(x[2 * p - k - 1], _mm_add_pd(loadLanes(x[2 * p - k - 1]), ramp));
      storeLanes(x[2 * p + k - 1], ramp);
    }
    storeLanes(x[2 * p - 1], value);
    storeLanes(x[3 * p - 1], _mm_setzero_pd());
  }

  // Mixes track positions with the carrier into bytes, sixteen at a time, as the plain
  // mixTracks does: y = c cos + s sin formed in double and rounded to float, then the
  // levels of levelsOf.
  QUILLO_TARGET_AVX2 static void mix(const TrackPair* track, const LanePair* carrier,
                                     std::int32_t count, std::uint8_t* out) {
    // The products give the samples of each group of four in the order 0 2 1 3.
    const __m128i order = _mm_setr_epi8(0, 2, 1, 3, 8, 10, 9, 11, 4, 6, 5, 7, 12, 14, 13, 15);
    for (std::int32_t i = 0; i < count; i += 16) {
      __m256i levels[2];
      for (int eight = 0; eight < 2; ++eight) {
        __m128 quads[2];
        for (int half = 0; half < 2; ++half) {
          const std::int32_t n = i + 8 * eight + 4 * half;
          // Lanes s, c of samples n, n + 1 and of samples n + 2, n + 3.
          const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(track[n]));
          const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(track[n + 2]));
          const __m256d pa = _mm256_mul_pd(a, _mm256_loadu_pd(carrier[n]));
          const __m256d pb = _mm256_mul_pd(b, _mm256_loadu_pd(carrier[n + 2]));
          quads[half] = _mm256_cvtpd_ps(
              _mm256_add_pd(_mm256_unpackhi_pd(pa, pb), _mm256_unpacklo_pd(pa, pb)));
        }
        levels[eight] = levelsOf(_mm256_set_m128(quads[1], quads[0]));
      }
      // Samples 0 2 1 3 8 10 9 11 | 4 6 5 7 12 14 13 15 after the packs.
      const __m256i words = _mm256_packs_epi32(levels[0], levels[1]);
      const __m256i bytes = _mm256_packus_epi16(words, words);
      const __m128i grouped =
          _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(grouped, order));
    }
  }
};

// The blocks of a call, compiled for the kernel's instruction set.
//
// A batch takes the pairs of up to `batch` blocks, then makes their tracks and bytes
// phase by phase: the ramps of every pair, the smoothing of every block, the mixing.
// The ramps of a pair never touch what an earlier block's window reads, so they may all
// go first. With P of 8 and more no window reaches back to an earlier block's smoothing,
// so the smoothings are independent too; below 8 they go in order.
template <typename Kernel>
[[gnu::always_inline]] inline void unpackBlocks(const std::uint8_t* pairs, std::int32_t blocks,
                                                std::int32_t count, NarrowUnpackState& state,
                                                std::uint8_t* out, Workspace& ws) {
  const std::int32_t p = state.p;
  const SmoothingWindow window = smoothingWindow(p);
  const std::int32_t batch = batchFor(p);
  const std::int32_t stride = windowSpan(window) + 1;
  const bool independentWindows = p >= 8;
  const bool batched = p <= maxBatchedFactor;
  const LanePair* carrier = state.carrier.lanes;

  // The frames of a batch: the first 2P positions are what the call before left; what
  // lies past them up to the end of the last frame is written before it is read. The
  // mixer may read up to 15 positions past its last sample, beyond the frames at the
  // smallest factors: those are set before every batch.
  for (std::int32_t i = 0; i < 2 * p; ++i) {
    ws.pairs[i][0] = state.sineTrack[i];
    ws.pairs[i][1] = state.cosineTrack[i];
  }
  auto carrierIndex = static_cast<std::int32_t>(state.produced % fftLength);

  // The tracks and then the first `made` bytes of `frames` blocks, from their values.
  __m128d values[maxBatch];
  auto makeBlocks = [&](std::int32_t frames, std::int32_t made, std::uint8_t* to) {
    if (batched) {
      rampChainsOf(values, frames, p, ws);
      for (std::int32_t i = 0; i < frames; ++i) {
        Kernel::placeRamps(ws.pairs + i * p, values[i], ws.chains() + i * p, p);
      }
    } else {
      for (std::int32_t i = 0; i < frames; ++i) {
        Kernel::placeRampsAtOnce(ws.pairs + i * p, values[i], p);
      }
    }
    if (independentWindows) {
      for (std::int32_t i = 0; i < frames; ++i) {
        Kernel::copyWindow(ws.pairs + i * p, ws.windows + i * stride, window);
      }
      smoothFramesOf(ws.pairs, frames, p, ws.windows, stride, window);
    } else {
      for (std::int32_t i = 0; i < frames; ++i) {
        Kernel::copyWindow(ws.pairs + i * p, ws.windows, window);
        smoothFramesOf(ws.pairs + i * p, 1, p, ws.windows, stride, window);
      }
    }
    for (std::int32_t done = 0; done < made;) {
      const std::int32_t part = std::min(made - done, fftLength - carrierIndex);
      Kernel::mix(ws.pairs + done, carrier + carrierIndex, part, to + done);
      done += part;
      carrierIndex = (carrierIndex + part) & (fftLength - 1);
    }
  };

  for (std::int32_t first = 0; first < blocks; first += batch) {
    const std::int32_t frames = std::min(batch, blocks - first);
    for (std::int32_t i = 0; i < frames; ++i) {
      const std::int32_t sine = pairs[2 * (first + i)] - zeroLevel;
      const std::int32_t cosine = pairs[2 * (first + i) + 1] - zeroLevel;
      values[i] = _mm_set_pd(cosine, sine);
    }
    const std::int32_t made = std::clamp(count - first * p, 0, frames * p);
    std::memset(ws.pairs + (frames + 2) * p, 0, sizeof(TrackPair) * 16);
    makeBlocks(frames, made, out + static_cast<std::ptrdiff_t>(first) * p);
    // The frame of the next block keeps its first 2P positions.
    std::memmove(ws.pairs, ws.pairs + frames * p,
                 sizeof(TrackPair) * 2 * static_cast<std::size_t>(p));
  }
  for (std::int32_t i = 0; i < 2 * p; ++i) {
    state.sineTrack[i] = ws.pairs[i][0];
    state.cosineTrack[i] = ws.pairs[i][1];
  }
}

// ---- Factor 4, four blocks at a time in the four lanes of a double register.
//
// At factor 4 every value on a track is exact in float and every sum and quotient of the
// ramps and of the smoothing is exact in double. By induction from the silent tracks: the
// stored values are whole numbers of at most 128 in size, the ramps step by a quarter of
// them, each rising position is a falling one plus a ramp, a window of two positions
// holds multiples of 1/8 (position 2, the last mean of the block before) and of 1/4 (the
// rest), so its running sums are multiples of 1/8 of at most 256 in size and its means
// multiples of 1/16 of at most 128, all within a dozen significant bits, and each
// position stays a weighted mean of stored values. So the last mean of a block, which the next
// block's window starts from, is the sum of its window's last two positions, halved: a
// block need not wait for the sliding sum of the block before it, and every rounding to
// float where the plain unpacker stores leaves its value as it is, so none is made.
// Everything else is the plain unpacker's arithmetic in its order, the sliding sums term
// by term; its divisions by 4 and by 2 are multiplications by 0.25 and 0.5, which round
// the same quotient and so give the same bits for every double.
constexpr std::int32_t quadBlocks = fftLength / 4;  // blocks per batch: one turn of the carrier
constexpr std::int32_t quadValuesBefore = 4;  // entries before block 0: blocks -2 and -1 at 2 and 3

struct QuadWorkspace {
  // The stored values of the batch's blocks, sine then cosine, from entry 4; the two
  // blocks before the batch at entries 2 and 3.
  alignas(32) double values[2][quadValuesBefore + quadBlocks + 4];
};

// What one lane hands to the next: the newest lane of the last group of four, moved to
// lane 0 of a register whose lanes 1 ... 3 are the lanes 0 ... 2 of the group.
struct LaneCarry {
  __m256d rotated;  // zero before the first block: the tracks start silent

  QUILLO_INLINE_AVX2 __m256d fromBlockBefore(__m256d lanes) {
    const __m256d turned = _mm256_permute4x64_pd(lanes, _MM_SHUFFLE(2, 1, 0, 3));
    const __m256d before = _mm256_blend_pd(turned, rotated, 0b0001);
    rotated = turned;
    return before;
  }
};

// The four track positions that four blocks of one track give out (the mean left at
// position 5 by the block before, then the new means of positions 2, 3, 4), from the
// values of blocks n - 2, n - 1 and n in each lane.
struct QuadTrack {
  LaneCarry lastMean;
  LaneCarry fifthMean;

  QUILLO_INLINE_AVX2 void positions(const double* values, __m256d* out) {
    const __m256d quarter = _mm256_set1_pd(0.25);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d a = _mm256_loadu_pd(values - 2);
    const __m256d b = _mm256_loadu_pd(values - 1);
    const __m256d c = _mm256_load_pd(values);
    const __m256d stepA = _mm256_mul_pd(a, quarter);
    const __m256d stepB = _mm256_mul_pd(b, quarter);
    const __m256d stepC = _mm256_mul_pd(c, quarter);
    const __m256d a3 = _mm256_sub_pd(_mm256_sub_pd(_mm256_sub_pd(a, stepA), stepA), stepA);
    const __m256d b1 = _mm256_sub_pd(b, stepB);
    const __m256d b2 = _mm256_sub_pd(b1, stepB);
    const __m256d b3 = _mm256_sub_pd(b2, stepB);
    const __m256d c1 = _mm256_sub_pd(c, stepC);
    const __m256d c2 = _mm256_sub_pd(c1, stepC);
    const __m256d c3 = _mm256_sub_pd(c2, stepC);
    // Positions 3 ... 7 before the smoothing: 3 rose in the block before, 4 is its value,
    // 5, 6, 7 are its falling half with this block's rise added.
    const __m256d o3 = _mm256_add_pd(a3, b1);
    const __m256d o4 = b;
    const __m256d o5 = _mm256_add_pd(b1, c3);
    const __m256d o6 = _mm256_add_pd(b2, c2);
    const __m256d o7 = _mm256_add_pd(b3, c1);
    // Position 2: the last mean of the block before.
    const __m256d o2 = lastMean.fromBlockBefore(_mm256_mul_pd(_mm256_add_pd(o6, o7), half));
    __m256d sum = _mm256_add_pd(o2, o3);
    out[1] = _mm256_mul_pd(sum, half);
    sum = _mm256_add_pd(_mm256_sub_pd(sum, o2), o4);
    out[2] = _mm256_mul_pd(sum, half);
    sum = _mm256_add_pd(_mm256_sub_pd(sum, o3), o5);
    out[3] = _mm256_mul_pd(sum, half);
    sum = _mm256_add_pd(_mm256_sub_pd(sum, o4), o6);
    out[0] = fifthMean.fromBlockBefore(_mm256_mul_pd(sum, half));
  }
};

void fillQuadCarrier(double (*quad)[4][2][4], std::int32_t centerBin,
                     const TwiddleTable& twiddles) {
  const std::int32_t phaseStep = carrierStep(centerBin);
  for (std::int32_t n = 0, phase = fftLength - 1; n < fftLength; ++n) {
    auto* entry = quad[n / 16][n % 4];
    entry[0][n / 4 % 4] = twiddles.sine[phase];
    entry[1][n / 4 % 4] = twiddles.cosine[phase];
    phase += phaseStep;
    if (phase >= fftLength) phase -= fftLength;
  }
}

// The bytes of the first `blocks` blocks of the batch, 16 more at most, into `out`.
QUILLO_TARGET_AVX2 void makeQuadBlocks(const QuadWorkspace& ws,
                                       const double (*quadCarrier)[4][2][4], QuadTrack* tracks,
                                       std::int32_t blocks, std::uint8_t* out) {
  // Lanes hold position i of blocks k = 0 ... 3: bytes i0 k0..3, i2, i1, i3 after the packs.
  const __m128i order = _mm_setr_epi8(0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15);
  for (std::int32_t group = 0; 4 * group < blocks; ++group) {
    __m256d sine[4];
    __m256d cosine[4];
    tracks[0].positions(ws.values[0] + quadValuesBefore + 4 * group, sine);
    tracks[1].positions(ws.values[1] + quadValuesBefore + 4 * group, cosine);
    const auto& carrier = quadCarrier[group % (fftLength / 16)];
    __m128 y[4];
    for (int i = 0; i < 4; ++i) {
      y[i] = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(cosine[i], _mm256_load_pd(carrier[i][1])),
                                           _mm256_mul_pd(sine[i], _mm256_load_pd(carrier[i][0]))));
    }
    const __m256i words = _mm256_packs_epi32(levelsOf(_mm256_set_m128(y[1], y[0])),
                                             levelsOf(_mm256_set_m128(y[3], y[2])));
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const __m128i grouped =
        _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * group), _mm_shuffle_epi8(grouped, order));
  }
}

// unpackBlocks at factor 4, with the same bytes. Every batch starts a turn of the
// carrier: the calls before the last take whole turns.
QUILLO_TARGET_AVX2 void unpackFactor4(const std::uint8_t* pairs, std::int32_t blocks,
                                      std::int32_t count, NarrowUnpackState& state,
                                      std::uint8_t* out) {
  constexpr std::int32_t p = 4;
  QuadWorkspace ws;
  std::memset(ws.values, 0, sizeof ws.values);
  QuadTrack tracks[2];
  for (std::int32_t t = 0; t < 2; ++t) {
    ws.values[t][quadValuesBefore - 2] = state.quadBefore[t][0];
    ws.values[t][quadValuesBefore - 1] = state.quadBefore[t][1];
    tracks[t].lastMean.rotated = _mm256_loadu_pd(state.quadLastMean[t]);
    tracks[t].fifthMean.rotated = _mm256_loadu_pd(state.quadFifthMean[t]);
  }

  for (std::int32_t first = 0; first < blocks; first += quadBlocks) {
    const std::int32_t frames = std::min(quadBlocks, blocks - first);
    for (std::int32_t i = 0; i < frames; ++i) {
      ws.values[0][quadValuesBefore + i] = pairs[2 * (first + i)] - zeroLevel;
      ws.values[1][quadValuesBefore + i] = pairs[2 * (first + i) + 1] - zeroLevel;
    }
    makeQuadBlocks(ws, state.carrier.quad, tracks, frames,
                   out + static_cast<std::ptrdiff_t>(first) * p);
    for (auto& track : ws.values) {
      track[quadValuesBefore - 2] = track[quadValuesBefore + frames - 2];
      track[quadValuesBefore - 1] = track[quadValuesBefore + frames - 1];
    }
  }
  (void)count;  // bytes past it are made but not handed on
  for (std::int32_t t = 0; t < 2; ++t) {
    state.quadBefore[t][0] = ws.values[t][quadValuesBefore - 2];
    state.quadBefore[t][1] = ws.values[t][quadValuesBefore - 1];
    _mm256_storeu_pd(state.quadLastMean[t], tracks[t].lastMean.rotated);
    _mm256_storeu_pd(state.quadFifthMean[t], tracks[t].fifthMean.rotated);
  }
}

QUILLO_TARGET_AVX2 void unpackAvx2(const std::uint8_t* pairs, std::int32_t blocks,
                                   std::int32_t count, NarrowUnpackState& state,
                                   std::uint8_t* out, Workspace& ws) {
  unpackBlocks<Avx2Kernel>(pairs, blocks, count, state, out, ws);
}

}  // namespace

void unpackNarrowBlocksAvx2(const std::uint8_t* pairs, std::int32_t blocks, std::int32_t count,
                            NarrowUnpackState& state, std::uint8_t* out) {
  if (!state.carrier.ready) {
    fillCarrier(state.carrier.lanes, state.step, *state.twiddles);
    fillQuadCarrier(state.carrier.quad, state.step, *state.twiddles);
    state.carrier.ready = true;
  }
  if (state.p == 4) {
    unpackFactor4(pairs, blocks, count, state, out);
  } else {
    Workspace ws;
    unpackAvx2(pairs, blocks, count, state, out, ws);
  }
  // The plain steps' phase, so that either may go on from here.
  state.produced += count;
  state.phase =
      static_cast<std::int32_t>((fftLength - 1 + state.produced % fftLength * state.step) % fftLength);
}

void mixTracksAvx2(const float* sineTrack, const float* cosineTrack, std::int32_t count,
                   std::int64_t firstSample, std::int32_t centerBin, const TwiddleTable& twiddles,
                   std::uint8_t* out) {
  Workspace ws;
  alignas(32) LanePair carrier[fftLength + 16];
  fillCarrier(carrier, centerBin, twiddles);
  auto carrierIndex = static_cast<std::int32_t>((firstSample % fftLength + fftLength) % fftLength);
  for (std::int32_t done = 0; done < count;) {
    // As many as the output area holds at once.
    const std::int32_t part = std::min({count - done, fftLength - carrierIndex, outputCapacity});
    for (std::int32_t i = 0; i < part; ++i) {
      ws.pairs[i][0] = sineTrack[done + i];
      ws.pairs[i][1] = cosineTrack[done + i];
    }
    Avx2Kernel::mix(ws.pairs, carrier + carrierIndex, part, ws.output);
    std::memcpy(out + done, ws.output, static_cast<std::size_t>(part));
    done += part;
    carrierIndex = (carrierIndex + part) & (fftLength - 1);
  }
}

}  // namespace quillo
