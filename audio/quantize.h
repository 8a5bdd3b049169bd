#pragma once

#include <cstddef>
#include <cstdint>

namespace quillo {

// 2^52 + 2^51: added to a double of magnitude below 2^51 and taken away again, it leaves
// that double rounded to the nearest integer, ties to even, as lrint does in the default
// rounding mode. Written this way the step has no call and no branch.
inline constexpr double quantizeRoundingShift = 6755399441055744.0;

// One converted sample as an 8-bit unsigned one: scaled by `gain` about 128, clamped to
// 0 ... 255 (a NaN lands at 0), rounded to nearest.
inline std::uint8_t quantizeSample(float sample, double gain) {
  double v = static_cast<double>(sample) * gain + 128.0;
  // A NaN fails the first comparison and lands at 0.
  v = v > 0.0 ? v : 0.0;
  v = v < 255.0 ? v : 255.0;
  const double rounded = (v + quantizeRoundingShift) - quantizeRoundingShift;
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(rounded));
}

// quantizeSample over `n` samples. On x86-64 (quantize_x86.cpp) four at a time in SSE2's
// double lanes, each step the same operation on the same values, so the same bytes;
// elsewhere (quantize.cpp) one at a time.
void quantizeSamples(const float* in, std::size_t n, double gain, std::uint8_t* out);

}  // namespace quillo
