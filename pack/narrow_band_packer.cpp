#include "pack/narrow_band_packer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "pack/packed_format.h"

namespace quillo {

namespace {

constexpr std::int32_t silence = 128;
constexpr std::size_t windowCapacity = 2 * packed::maxNarrowPackFactor;

using Window = std::array<float, windowCapacity>;

}  // namespace

std::int32_t triangleFilterByte(const float* window, std::int32_t packFactor) {
  const std::int32_t k = packFactor;
  float sum = 0.0f;
  // Outermost weights last, as the accumulator is rounded to float after every step.
  for (std::int32_t m = k; m >= 1; --m) {
    const double pairSum = static_cast<double>(window[m - 1]) + window[2 * k - m];
    sum = static_cast<float>(sum + m * pairSum);
  }
  const double r = 2.0 * sum / (k * (k + 1));
  // Truncated, not rounded; clamped while still a double, so no out-of-range value is
  // ever converted to an integer.
  const double b = std::trunc(r + 128.0);
  if (!(b >= 0.0)) return 0;
  if (b > 255.0) return 255;
  return static_cast<std::int32_t>(b);
}

bool packNarrowBand(ByteStream& wavUnit, ByteStream& packedUnit, std::int32_t sampleCount,
                    std::int32_t centerBin, std::int32_t packFactor, const TwiddleTable& twiddles) {
  // Held to the windows' size, so that no caller can run past them.
  const std::int32_t k = std::clamp(packFactor, 1, packed::maxNarrowPackFactor);
  // One turn is 1024 entries; any step is taken modulo a turn, so one subtraction
  // keeps the index in range (the same as the plain step for 0 ... 1024).
  const std::int32_t step = (centerBin % fftLength + fftLength) % fftLength;

  Window sineWindow{};
  Window cosineWindow{};
  // Entry 1024 (index 1023): one table step below angle 0.
  std::int32_t phase = fftLength - 1;
  // 64-bit, so that counting one past a sampleCount of 2^31 - 1 cannot overflow.
  std::int64_t consumed = 0;

  for (;;) {
    for (std::int32_t j = k; j < 2 * k; ++j) {
      ++consumed;
      if (consumed > sampleCount) {
        std::fill(sineWindow.begin() + j, sineWindow.begin() + 2 * k, 0.0f);
        std::fill(cosineWindow.begin() + j, cosineWindow.begin() + 2 * k, 0.0f);
        break;
      }
      const double v = static_cast<std::int32_t>(wavUnit.takeByte()) - silence;
      sineWindow[j] = static_cast<float>(twiddles.sine[phase] * v);
      cosineWindow[j] = static_cast<float>(twiddles.cosine[phase] * v);
      phase += step;
      if (phase >= fftLength) phase -= fftLength;
    }

    const std::array<std::uint8_t, 2> pair = {
        static_cast<std::uint8_t>(triangleFilterByte(sineWindow.data(), k)),
        static_cast<std::uint8_t>(triangleFilterByte(cosineWindow.data(), k))};
    if (!packedUnit.write(pair.data(), pair.size())) return false;
    if (consumed > sampleCount) break;

    // The newer half becomes the older half of the next window.
    std::copy(sineWindow.begin() + k, sineWindow.begin() + 2 * k, sineWindow.begin());
    std::copy(cosineWindow.begin() + k, cosineWindow.begin() + 2 * k, cosineWindow.begin());
  }

  std::array<std::uint8_t, packed::narrowTailSize> tail;
  tail.fill(packed::zeroByte);
  if (!packedUnit.write(tail.data(), tail.size())) return false;
  return packedUnit.flush();
}

}  // namespace quillo
