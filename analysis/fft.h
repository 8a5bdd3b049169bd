#pragma once

#include <array>

#include "analysis/twiddle_table.h"

namespace quillo {

// The work area of the transform: element j of the sequence at index j.
struct SampleBlock {
  std::array<float, fftLength> re{};
  std::array<float, fftLength> im{};
};

// In-place, unscaled forward transform of length 1024, in natural order:
// X(k) = sum over j of x(j) e^(-2 pi i j k / 1024). Radix 2, decimation in time, on
// bit-reversed input; every product and sum formed in double and rounded to float where
// it is stored, so the result has the same bits on every machine.
void Fft1024(SampleBlock& block, const TwiddleTable& table);

}  // namespace quillo
