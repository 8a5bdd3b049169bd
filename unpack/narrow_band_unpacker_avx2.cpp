// The AVX2 variant of the narrow-band unpacker: the blocks in batches, both tracks side
// by side in the two lanes of a double register, with the roundings of the plain
// unpacker in narrow_band_unpacker.cpp, so that every byte and every file left by a
// failure is the same.
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "analysis/target_avx2.h"
#include "unpack/narrow_band_unpacker.h"

namespace quillo {

namespace {

constexpr std::int32_t zeroLevel = 128;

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
// above 128, which the packer never writes, go one block at a time, with the ramps
// placed as they are formed.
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

constexpr SmoothingWindow windowOf(std::int32_t p) {
  const std::int32_t half = p / 2;
  const std::int32_t first = half + p / 8;
  const std::int32_t last = first + p / 4;
  return {first, last, last - first + 1, (first + last) / 2, p + half};
}

// What the work areas must hold, the largest over every factor: a batch of b blocks
// writes into the frames of b + 2 blocks, and the mixer reads up to 15 positions past the
// last sample; the windows of a batch (one window below 8, where they go in order) take
// span + 1 positions each, the one past an odd span included.
struct Capacities {
  std::int32_t pairs = 0;
  std::int32_t chains = 0;
  std::int32_t windows = 0;
  std::int32_t samples = 0;
};

constexpr Capacities capacities() {
  Capacities c;
  for (std::int32_t p = minUnpackFactor; p <= maxUnpackFactor; ++p) {
    const std::int32_t batch = batchFor(p);
    const std::int32_t stride = windowSpan(windowOf(p)) + 1;
    c.pairs = std::max(c.pairs, (batch + 2) * p + 16);
    if (p <= maxBatchedFactor) c.chains = std::max(c.chains, batch * p);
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
  alignas(32) TrackPair windows[capacity.windows];
  // The carrier of output samples 0 ... 1023 as (sine, cosine): the phase repeats every
  // 1024 samples. Sixteen entries more, so that the mixer may read past the table's end.
  alignas(32) LanePair carrier[fftLength + 16];
  alignas(32) std::uint8_t output[outputCapacity + 16];

  // Entry k of a chain is the ramp after k subtractions, P entries per pair of the batch;
  // past the frames of every batched factor.
  static constexpr std::int32_t chainOffset = batchPositions + 2 * maxBatchedFactor + 16;
  LanePair* chains() { return reinterpret_cast<LanePair*>(pairs + chainOffset); }
};

static_assert(Workspace::chainOffset % 4 == 0);
static_assert(Workspace::chainOffset + 2 * capacity.chains <= capacity.pairs);
static_assert(sizeof(Workspace) <= 64 * 1024);

// The carrier starts at entry 1024, one table step below angle 0, as the packer's did,
// and steps by centerBin entries per sample.
void fillCarrier(LanePair* carrier, std::int32_t centerBin, const TwiddleTable& twiddles) {
  const std::int32_t phaseStep = (centerBin % fftLength + fftLength) % fftLength;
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

  // Copies what a window reads, before the smoothing overwrites it.
  static void copyWindow(const TrackPair* x, TrackPair* w, const SmoothingWindow& window) {
    std::memcpy(w, x + window.first - 1, sizeof(TrackPair) * static_cast<std::size_t>(windowSpan(window)));
  }

  // The ramps of one pair as they are formed, for the factors that go one block at a
  // time: the same positions and roundings as placeRamps.
  QUILLO_TARGET_AVX2 static void placeRampsAsFormed(TrackPair* x, __m128d value, std::int32_t p) {
    const __m128d step = roundToFloat(_mm_div_pd(value, _mm_set1_pd(p)));
    __m128d ramp = value;
    for (std::int32_t k = 1; k < p; ++k) {
      ramp = _mm_sub_pd(ramp, step);
      storeLanes(x[2 * p - k - 1], _mm_add_pd(loadLanes(x[2 * p - k - 1]), ramp));
      storeLanes(x[2 * p + k - 1], ramp);
    }
    storeLanes(x[2 * p - 1], value);
    storeLanes(x[3 * p - 1], _mm_setzero_pd());
  }

  // Mixes track positions with the carrier into bytes, sixteen at a time, as the plain
  // mixTracks does: y = c cos + s sin formed in double and rounded to float; the byte
  // is then taken in float as 128 + floor(y), clamped by the saturating packs. That equals the truncation of the double y + 128 for every float y except
  // those in [-2^-47, 0), for which y + 128 rounds to 128: floor(y) is raised to 0 there.
  QUILLO_TARGET_AVX2 static void mix(const TrackPair* track, const LanePair* carrier,
                                     std::int32_t count, std::uint8_t* out) {
    const __m256 tinyNegative = _mm256_set1_ps(-0x1p-47f);
    const __m256 below = _mm256_set1_ps(-1024.0f);
    const __m256 above = _mm256_set1_ps(1024.0f);
    const __m256i level = _mm256_set1_epi32(zeroLevel);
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
        const __m256 y = _mm256_set_m128(quads[1], quads[0]);
        const __m256 bound = _mm256_andnot_ps(_mm256_cmp_ps(y, tinyNegative, _CMP_GE_OQ), below);
        const __m256 whole = _mm256_min_ps(_mm256_max_ps(_mm256_floor_ps(y), bound), above);
        levels[eight] = _mm256_add_epi32(_mm256_cvttps_epi32(whole), level);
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

// The whole unpacking, compiled for the kernel's instruction set.
//
// A batch reads the pairs of up to `batch` blocks, then makes their tracks and bytes
// phase by phase: the ramps of every pair, the smoothing of every block, the mixing.
// The ramps of a pair never touch what an earlier block's window reads, so they may all
// go first. With P of 8 and more no window reaches back to an earlier block's smoothing,
// so the smoothings are independent too; below 8 they go in order.
//
// The bytes are handed on in bulk, and a pair may be read before the bytes of the
// blocks before it are made: a read that fails first makes and hands on every byte that
// comes before it, so the file and the outcome are those of writing byte by byte.
template <typename Kernel>
[[gnu::always_inline]] inline bool unpackBlocks(ByteStream& packedUnit, ByteStream& wavUnit,
                                                std::int32_t sampleCount, std::int32_t centerBin,
                                                std::int32_t p, const TwiddleTable& twiddles,
                                                Workspace& ws) {
  const SmoothingWindow window = smoothingWindow(p);
  const std::int32_t batch = batchFor(p);
  const std::int32_t stride = windowSpan(window) + 1;
  const bool independentWindows = p >= 8;
  const bool batched = p <= maxBatchedFactor;

  fillCarrier(ws.carrier, centerBin, twiddles);
  std::memset(ws.pairs, 0, sizeof ws.pairs);

  std::int32_t pending = 0;  // bytes in ws.output not yet handed on
  std::int32_t carrierIndex = 0;
  auto handOn = [&]() {
    const bool ok = pending == 0 || wavUnit.write(ws.output, static_cast<std::size_t>(pending));
    pending = 0;
    return ok;
  };

  // The tracks and then the first `count` bytes of `blocks` blocks, from their pairs.
  __m128d values[maxBatch];
  auto makeBlocks = [&](std::int32_t blocks, std::int32_t count) {
    if (batched) {
      rampChainsOf(values, blocks, p, ws);
      for (std::int32_t i = 0; i < blocks; ++i) {
        Kernel::placeRamps(ws.pairs + i * p, values[i], ws.chains() + i * p, p);
      }
    } else {
      for (std::int32_t i = 0; i < blocks; ++i) {
        Kernel::placeRampsAsFormed(ws.pairs + i * p, values[i], p);
      }
    }
    if (independentWindows) {
      for (std::int32_t i = 0; i < blocks; ++i) {
        Kernel::copyWindow(ws.pairs + i * p, ws.windows + i * stride, window);
      }
      smoothFramesOf(ws.pairs, blocks, p, ws.windows, stride, window);
    } else {
      for (std::int32_t i = 0; i < blocks; ++i) {
        Kernel::copyWindow(ws.pairs + i * p, ws.windows, window);
        smoothFramesOf(ws.pairs + i * p, 1, p, ws.windows, stride, window);
      }
    }

    if (pending + count > outputCapacity && !handOn()) return false;
    for (std::int32_t done = 0; done < count;) {
      const std::int32_t part = std::min(count - done, fftLength - carrierIndex);
      Kernel::mix(ws.pairs + done, ws.carrier + carrierIndex, part, ws.output + pending + done);
      done += part;
      carrierIndex = (carrierIndex + part) & (fftLength - 1);
    }
    pending += count;
    return true;
  };

  // 64-bit, so that a count of INT32_MAX cannot overflow the countdown.
  std::int64_t remaining = sampleCount;
  for (;;) {
    // A pair is read at the start of every block, also when the block then ends at once,
    // and a block cut short ends the output before another pair is read: pair i of the
    // batch is read when `remaining` covers the i blocks before it.
    const auto pairs = static_cast<std::int32_t>(
        remaining <= 0 ? 1 : std::min<std::int64_t>(batch, remaining / p + 1));
    for (std::int32_t i = 0; i < pairs; ++i) {
      try {
        const std::int32_t sine = packedUnit.takeByte() - zeroLevel;
        const std::int32_t cosine = packedUnit.takeByte() - zeroLevel;
        values[i] = _mm_set_pd(cosine, sine);
      } catch (...) {
        if (!makeBlocks(i, i * p) || !handOn()) return false;
        throw;
      }
    }
    const std::int64_t due = std::max<std::int64_t>(remaining, 0);
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(due, batch * p));
    const std::int32_t blocks = (count + p - 1) / p;
    if (!makeBlocks(blocks, count)) return false;
    if (count < batch * p) return handOn() && wavUnit.flush();

    remaining -= count;
    // The frame of the next block keeps its first 2P positions.
    std::memmove(ws.pairs, ws.pairs + batch * p,
                 sizeof(TrackPair) * 2 * static_cast<std::size_t>(p));
  }
}

QUILLO_TARGET_AVX2 bool unpackAvx2(ByteStream& packedUnit, ByteStream& wavUnit,
                                   std::int32_t sampleCount, std::int32_t centerBin,
                                   std::int32_t packFactor, const TwiddleTable& twiddles,
                                   Workspace& ws) {
  return unpackBlocks<Avx2Kernel>(packedUnit, wavUnit, sampleCount, centerBin, packFactor, twiddles,
                                  ws);
}

}  // namespace

bool unpackNarrowBandAvx2(ByteStream& packedUnit, ByteStream& wavUnit, std::int32_t sampleCount,
                          std::int32_t centerBin, std::int32_t packFactor,
                          const TwiddleTable& twiddles) {
  Workspace ws;
  return unpackAvx2(packedUnit, wavUnit, sampleCount, centerBin, packFactor, twiddles, ws);
}

void mixTracksAvx2(const float* sineTrack, const float* cosineTrack, std::int32_t count,
                   std::int64_t firstSample, std::int32_t centerBin, const TwiddleTable& twiddles,
                   std::uint8_t* out) {
  Workspace ws;
  fillCarrier(ws.carrier, centerBin, twiddles);
  auto carrierIndex = static_cast<std::int32_t>((firstSample % fftLength + fftLength) % fftLength);
  for (std::int32_t done = 0; done < count;) {
    // As many as the output area holds at once.
    const std::int32_t part = std::min({count - done, fftLength - carrierIndex, outputCapacity});
    for (std::int32_t i = 0; i < part; ++i) {
      ws.pairs[i][0] = sineTrack[done + i];
      ws.pairs[i][1] = cosineTrack[done + i];
    }
    Avx2Kernel::mix(ws.pairs, ws.carrier + carrierIndex, part, ws.output);
    std::memcpy(out + done, ws.output, static_cast<std::size_t>(part));
    done += part;
    carrierIndex = (carrierIndex + part) & (fftLength - 1);
  }
}

}  // namespace quillo
