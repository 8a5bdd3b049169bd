#pragma once

#include <cstdint>

namespace quillo {

// What every part of the program agrees a recording is once it reaches the core: 8-bit
// offset-binary samples taken 8000 times a second, behind a 58-byte header, surveyed in
// blocks of 1024.

// The sample byte that stands for zero.
inline constexpr std::int32_t silenceByte = 128;
// The rate every recording is taken to have been sampled at, and the rate of every
// recording the converter makes.
inline constexpr std::int32_t sampleRateHz = 8000;
// The header every recording carries unchanged into its packed file.
inline constexpr std::int32_t wavHeaderSize = 58;
// The survey's transform length, and so the number of entries in one turn of the carrier.
inline constexpr std::int32_t fftLength = 1024;
// The spacing of the transform's terms: 8000 / 1024 Hz.
inline constexpr double binWidthHz = static_cast<double>(sampleRateHz) / fftLength;

// A bin as the dialogue shows it in hertz: its number (not number - 1) times the bin
// spacing, truncated toward zero; 64-bit, since a bin from a file may be anything.
inline constexpr std::int64_t binHz(std::int64_t bin) { return bin * sampleRateHz / fftLength; }

// The carrier's step in table entries per sample: one turn is 1024 entries, and any step
// is taken modulo a turn, so one subtraction keeps a running index in range.
inline constexpr std::int32_t carrierStep(std::int32_t centerBin) {
  return (centerBin % fftLength + fftLength) % fftLength;
}

}  // namespace quillo
