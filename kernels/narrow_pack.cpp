#include "kernels/narrow_pack.h"

#include <algorithm>
#include <cmath>

#include "format/sampling.h"

namespace quillo {

namespace {

// R, the doubled weighted mean, from the accumulated sum; then the byte.
std::int32_t byteFromSum(float sum, std::int32_t k) {
  const double r = 2.0 * sum / (k * (k + 1));
  // Truncated, not rounded; clamped while still a double, so no out-of-range value is
  // ever converted to an integer.
  const double b = std::trunc(r + silenceByte);
  if (!(b >= 0.0)) return 0;
  if (b > 255.0) return 255;
  return static_cast<std::int32_t>(b);
}

// `count` samples mixed into the newer halves, the rest of them zeros; then the pair,
// and the newer halves become the older.
void packOnePair(const std::uint8_t* samples, std::int32_t count, NarrowPackState& state,
                 std::uint8_t* out) {
  const std::int32_t k = state.k;
  const std::int32_t step = state.step;
  const TwiddleTable& twiddles = *state.twiddles;
  float* sineWindow = state.sineWindow.data();
  float* cosineWindow = state.cosineWindow.data();
  std::int32_t phase = state.phase;
  for (std::int32_t j = 0; j < count; ++j) {
    const double v = static_cast<std::int32_t>(samples[j]) - silenceByte;
    sineWindow[k + j] = static_cast<float>(twiddles.sine[phase] * v);
    cosineWindow[k + j] = static_cast<float>(twiddles.cosine[phase] * v);
    phase += step;
    if (phase >= fftLength) phase -= fftLength;
  }
  state.phase = phase;
  std::fill(sineWindow + k + count, sineWindow + 2 * k, 0.0f);
  std::fill(cosineWindow + k + count, cosineWindow + 2 * k, 0.0f);
  state.consumed += count;

  const auto sineByte = static_cast<std::uint8_t>(triangleFilterByte(sineWindow, k));
  const auto cosineByte = static_cast<std::uint8_t>(triangleFilterByte(cosineWindow, k));
  out[0] = sineByte;
  out[1] = cosineByte;

  std::copy(sineWindow + k, sineWindow + 2 * k, sineWindow);
  std::copy(cosineWindow + k, cosineWindow + 2 * k, cosineWindow);
}

}  // namespace

NarrowPackState startNarrowPack(std::int32_t centerBin, std::int32_t packFactor,
                                const TwiddleTable& twiddles) {
  NarrowPackState state;
  state.k = narrowWindowFactor(packFactor);
  state.step = carrierStep(centerBin);
  state.twiddles = &twiddles;
  return state;
}

NarrowPackState narrowPackStateAt(std::int32_t centerBin, std::int32_t packFactor,
                                  const TwiddleTable& twiddles, std::int64_t pair,
                                  const std::uint8_t* before) {
  NarrowPackState state = startNarrowPack(centerBin, packFactor, twiddles);
  if (pair <= 0) return state;
  const std::int32_t k = state.k;
  // Sample t is mixed with entry (1023 + t step) mod 1024, as the packer steps it.
  const auto entry = [&](std::int64_t t) {
    return static_cast<std::int32_t>((fftLength - 1 + t % fftLength * state.step) % fftLength);
  };
  const std::int64_t first = (pair - 1) * k;
  for (std::int32_t j = 0; j < k; ++j) {
    const std::int32_t phase = entry(first + j);
    const double v = static_cast<std::int32_t>(before[j]) - silenceByte;
    state.sineWindow[j] = static_cast<float>(twiddles.sine[phase] * v);
    state.cosineWindow[j] = static_cast<float>(twiddles.cosine[phase] * v);
  }
  state.consumed = pair * k;
  state.phase = entry(state.consumed);
  return state;
}

std::int32_t triangleFilterByte(const float* window, std::int32_t packFactor) {
  const std::int32_t k = packFactor;
  float sum = 0.0f;
  // Outermost weights last, as the accumulator is rounded to float after every step.
  for (std::int32_t m = k; m >= 1; --m) {
    const double pairSum = static_cast<double>(window[m - 1]) + window[2 * k - m];
    sum = static_cast<float>(sum + m * pairSum);
  }
  return byteFromSum(sum, k);
}

void packNarrowPairs(const std::uint8_t* samples, std::int32_t pairs, NarrowPackState& state,
                     std::uint8_t* out) {
  for (std::int32_t i = 0; i < pairs; ++i) {
    packOnePair(samples + static_cast<std::ptrdiff_t>(i) * state.k, state.k, state, out + 2 * i);
  }
}

void packLastNarrowPair(const std::uint8_t* samples, std::int32_t count, NarrowPackState& state,
                        std::uint8_t* out) {
  packOnePair(samples, std::clamp(count, 0, state.k), state, out);
}

}  // namespace quillo
