#include "pack/narrow_band_packer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "pack/narrow_band_steps.h"
#include "format/packed_format.h"

namespace quillo {

namespace {

constexpr std::int32_t silence = 128;

// The sample bytes of the steps: first those that a bulk read already took, then the
// stream's own.
class SampleSource {
 public:
  SampleSource(ByteStream& stream, const TakenBytes& taken)
      : stream_(stream), pending_(taken.bytes), left_(taken.count), cameShort_(taken.cameShort) {}

  std::uint8_t next() {
    if (left_ > 0) {
      --left_;
      return *pending_++;
    }
    if (cameShort_) stream_.failUncheckedRead();
    return stream_.takeByte();
  }

 private:
  ByteStream& stream_;
  const std::uint8_t* pending_;
  std::size_t left_;
  bool cameShort_;
};

// R, the doubled weighted mean, from the accumulated sum; then the byte.
std::int32_t byteFromSum(float sum, std::int32_t k) {
  const double r = 2.0 * sum / (k * (k + 1));
  // Truncated, not rounded; clamped while still a double, so no out-of-range value is
  // ever converted to an integer.
  const double b = std::trunc(r + 128.0);
  if (!(b >= 0.0)) return 0;
  if (b > 255.0) return 255;
  return static_cast<std::int32_t>(b);
}

}  // namespace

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

// Each step mixes K new samples into the newer halves of the windows, writes one pair
// and shifts the windows down by K. Samples past the end count as zero: the step that
// meets the end fills the rest of its newer half with zeros and writes the last pair.
bool finishNarrowBand(NarrowPackState& state, const TakenBytes& taken, ByteStream& wavUnit,
                      ByteStream& packedUnit, std::int32_t sampleCount, std::int32_t step,
                      std::int32_t k, const TwiddleTable& twiddles) {
  SampleSource source(wavUnit, taken);
  auto& sineWindow = state.sineWindow;
  auto& cosineWindow = state.cosineWindow;
  for (;;) {
    for (std::int32_t j = k; j < 2 * k; ++j) {
      ++state.consumed;
      if (state.consumed > sampleCount) {
        std::fill(sineWindow.begin() + j, sineWindow.begin() + 2 * k, 0.0f);
        std::fill(cosineWindow.begin() + j, cosineWindow.begin() + 2 * k, 0.0f);
        break;
      }
      const double v = static_cast<std::int32_t>(source.next()) - silence;
      sineWindow[j] = static_cast<float>(twiddles.sine[state.phase] * v);
      cosineWindow[j] = static_cast<float>(twiddles.cosine[state.phase] * v);
      state.phase += step;
      if (state.phase >= fftLength) state.phase -= fftLength;
    }

    const std::array<std::uint8_t, 2> pair = {
        static_cast<std::uint8_t>(triangleFilterByte(sineWindow.data(), k)),
        static_cast<std::uint8_t>(triangleFilterByte(cosineWindow.data(), k))};
    if (!packedUnit.write(pair.data(), pair.size())) return false;
    if (state.consumed > sampleCount) break;

    // The newer half becomes the older half of the next window.
    std::copy(sineWindow.begin() + k, sineWindow.begin() + 2 * k, sineWindow.begin());
    std::copy(cosineWindow.begin() + k, cosineWindow.begin() + 2 * k, cosineWindow.begin());
  }

  std::array<std::uint8_t, packed::narrowTailSize> tail;
  tail.fill(packed::zeroByte);
  if (!packedUnit.write(tail.data(), tail.size())) return false;
  return packedUnit.flush();
}

bool packNarrowBand(ByteStream& wavUnit, ByteStream& packedUnit, std::int32_t sampleCount,
                    std::int32_t centerBin, std::int32_t packFactor, const TwiddleTable& twiddles) {
  NarrowPackState state;
  return finishNarrowBand(state, TakenBytes{}, wavUnit, packedUnit, sampleCount,
                          carrierStep(centerBin), narrowWindowFactor(packFactor), twiddles);
}

}  // namespace quillo
