#include "unpack/narrow_band_unpacker.h"

#include <algorithm>
#include <array>

namespace quillo {

namespace {
constexpr std::int32_t zeroLevel = 128;
}

SmoothingWindow smoothingWindow(std::int32_t packFactor) {
  const std::int32_t p = packFactor;
  const std::int32_t half = p / 2;
  const std::int32_t first = half + p / 8;
  const std::int32_t last = first + p / 4;
  return {first, last, last - first + 1, (first + last) / 2, p + half};
}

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

bool unpackNarrowBand(ByteStream& packedUnit, ByteStream& wavUnit, std::int32_t sampleCount,
                      std::int32_t centerBin, std::int32_t packFactor,
                      const TwiddleTable& twiddles) {
  const std::int32_t p = packFactor;
  std::array<float, trackLength> sineTrack{};
  std::array<float, trackLength> cosineTrack{};
  std::array<float, trackLength> scratch{};

  // The carrier starts at entry 1024, one table step below angle 0, as the packer's did.
  const std::int32_t phaseStep = (centerBin % fftLength + fftLength) % fftLength;
  std::int32_t phase = fftLength - 1;
  // 64-bit, so that a count of INT32_MAX cannot overflow the countdown.
  std::int64_t remaining = sampleCount;

  for (;;) {
    // A pair is read at the start of every block, also when the block then ends at once.
    const std::int32_t sineValue = packedUnit.takeByte() - zeroLevel;
    const std::int32_t cosineValue = packedUnit.takeByte() - zeroLevel;
    interpolateSample(sineValue, sineTrack.data(), scratch.data(), p);
    interpolateSample(cosineValue, cosineTrack.data(), scratch.data(), p);

    for (std::int32_t l = 0; l < p; ++l) {
      if (remaining <= 0) return wavUnit.flush();
      --remaining;
      const float y =
          static_cast<float>(static_cast<double>(cosineTrack[l]) * twiddles.cosine[phase] +
                             static_cast<double>(sineTrack[l]) * twiddles.sine[phase]);
      phase += phaseStep;
      if (phase >= fftLength) phase -= fftLength;
      // Clamped before the conversion, which then truncates toward zero.
      const double level = std::clamp(static_cast<double>(y) + zeroLevel, 0.0, 255.0);
      if (!wavUnit.put(static_cast<std::uint8_t>(level))) return false;
    }

    std::copy(sineTrack.begin() + p, sineTrack.begin() + 3 * p, sineTrack.begin());
    std::copy(cosineTrack.begin() + p, cosineTrack.begin() + 3 * p, cosineTrack.begin());
  }
}

}  // namespace quillo
