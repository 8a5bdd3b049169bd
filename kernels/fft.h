#pragma once

#include <array>
#include <cstdint>

#include "kernels/twiddle_table.h"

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

// The power re^2 + im^2 of terms 0 ... 511 of the transform of 1024 sample bytes (element
// j is byte j - 128, imaginary parts 0), each formed in double and rounded to float once:
// the bits of Fft1024 on that block followed by those powers.
void blockPowers(const std::uint8_t* bytes, const TwiddleTable& table, float* power);

// The AVX2 variants of both (fft_avx2.cpp), built for x86-64 only and reached only
// through the kernel table, on processors with AVX2 and FMA: the same bits, eight
// butterflies at a time; the powers skip the work on the terms above 511 that nothing
// reads, and the rotations of stage 3 that real input leaves without a double.
void Fft1024Avx2(SampleBlock& block, const TwiddleTable& table);
void blockPowersAvx2(const std::uint8_t* bytes, const TwiddleTable& table, float* power);

}  // namespace quillo
