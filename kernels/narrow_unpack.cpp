#include "kernels/narrow_unpack.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillo {

namespace {

constexpr std::int32_t zeroLevel = silenceByte;

// One output byte: y = c cos + s sin formed in double and rounded to float, then y + 128
// in double, truncated toward zero and clamped to 0 ... 255.
std::uint8_t mixedByte(float sineValue, float cosineValue, float sine, float cosine) {
  const auto y =
      static_cast<float>(double{cosineValue} * cosine + double{sineValue} * sine);
  const double level = std::trunc(double{y} + zeroLevel);
  return static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
}

}  // namespace

void interpolateSample(std::int32_t value, float* track, float* scratch, std::int32_t packFactor) {
  const std::int32_t p = packFactor;
  auto at = [track](std::int32_t position) -> float& { return track[position - 1]; };

  // The newest value rises from position P to 2P on top of the previous value's falling
  // half, and falls from 2P towards 3P; the ramp itself is kept in double.
  const double v = value;
  const float step = static_cast<float>(v / p);
  at(2 * p) = static_cast<float>(value);
  double ramp = v;
  const std::int32_t rampLength = std::max(p - 1, 1);
  for (std::int32_t k = 1; k <= rampLength; ++k) {
    ramp -= step;
    at(2 * p - k) = static_cast<float>(static_cast<double>(at(2 * p - k)) + ramp);
    at(2 * p + k) = static_cast<float>(ramp);
  }
  at(3 * p) = 0.0f;

  // A moving average over a copy rounds off the corner at position P.
  std::copy(track, track + 2 * p, scratch);
  auto original = [scratch](std::int32_t position) { return scratch[position - 1]; };
  const SmoothingWindow window = smoothingWindow(p);
  std::int32_t a = window.first;
  std::int32_t b = window.last;
  // The first window's sum is rounded to float after every term; the sliding sum that
  // follows stays in double.
  float partial = original(a);
  for (std::int32_t k = a + 1; k <= b; ++k) {
    partial = static_cast<float>(static_cast<double>(partial) + original(k));
  }
  double sum = partial;
  for (std::int32_t j = window.firstTarget;; ++j) {
    at(j) = static_cast<float>(sum / window.length);
    if (j == window.lastTarget) break;
    sum = sum - original(a) + original(b + 1);
    ++a;
    ++b;
  }
}

NarrowUnpackState startNarrowUnpack(std::int32_t centerBin, std::int32_t packFactor,
                                    const TwiddleTable& twiddles) {
  NarrowUnpackState state;
  state.p = std::clamp(packFactor, minUnpackFactor, maxUnpackFactor);
  state.step = carrierStep(centerBin);
  state.twiddles = &twiddles;
  return state;
}

// Block after block: each track takes its value, and positions 1 ... P of the tracks,
// mixed with the carrier, become the block's output bytes (until `count` are made);
// positions P + 1 ... 3P then move down to 1 ... 2P for the next block.
void unpackNarrowBlocks(const std::uint8_t* pairs, std::int32_t blocks, std::int32_t count,
                        NarrowUnpackState& state, std::uint8_t* out) {
  const std::int32_t p = state.p;
  const std::int32_t step = state.step;
  const TwiddleTable& twiddles = *state.twiddles;
  float* sineTrack = state.sineTrack.data();
  float* cosineTrack = state.cosineTrack.data();
  std::array<float, 2 * maxUnpackFactor> scratch;
  std::int32_t phase = state.phase;
  std::int32_t made = 0;
  for (std::int32_t block = 0; block < blocks; ++block) {
    interpolateSample(pairs[2 * block] - zeroLevel, sineTrack, scratch.data(), p);
    interpolateSample(pairs[2 * block + 1] - zeroLevel, cosineTrack, scratch.data(), p);
    const std::int32_t last = std::min(p, count - made);
    for (std::int32_t i = 0; i < last; ++i) {
      out[made + i] =
          mixedByte(sineTrack[i], cosineTrack[i], twiddles.sine[phase], twiddles.cosine[phase]);
      phase += step;
      if (phase >= fftLength) phase -= fftLength;
    }
    made += std::max(last, 0);
    std::copy(sineTrack + p, sineTrack + 3 * p, sineTrack);
    std::copy(cosineTrack + p, cosineTrack + 3 * p, cosineTrack);
  }
  state.phase = phase;
  state.produced += made;
}

void mixTracks(const float* sineTrack, const float* cosineTrack, std::int32_t count,
               std::int64_t firstSample, std::int32_t centerBin, const TwiddleTable& twiddles,
               std::uint8_t* out) {
  // Sample n (from 0) is mixed with table entry (n centerBin - 1) mod 1024 + 1.
  const std::int32_t step = carrierStep(centerBin);
  auto phase = static_cast<std::int32_t>(
      (fftLength - 1 + (firstSample % fftLength + fftLength) % fftLength * step) % fftLength);
  for (std::int32_t i = 0; i < count; ++i) {
    out[i] = mixedByte(sineTrack[i], cosineTrack[i], twiddles.sine[phase], twiddles.cosine[phase]);
    phase += step;
    if (phase >= fftLength) phase -= fftLength;
  }
}

}  // namespace quillo
