#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillo {

inline constexpr std::size_t classicWavHeaderSize = 58;

// The 58-byte header of an 8-bit unsigned mono recording at 8000 samples per second:
// RIFF, an 18-byte fmt chunk (PCM, no extra format bytes), a fact chunk holding the
// sample count, and the data chunk's header. The size fields are formed modulo 2^32, as
// the 32-bit fields hold them; a writer with more samples than fit caps the count itself.
inline std::array<std::uint8_t, classicWavHeaderSize> classicWavHeader(std::uint32_t sampleCount) {
  std::array<std::uint8_t, classicWavHeaderSize> h{};
  std::size_t at = 0;
  auto tag = [&](const char* text) {
    for (int i = 0; i < 4; ++i) h[at++] = static_cast<std::uint8_t>(text[i]);
  };
  auto u32 = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) h[at++] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  auto u16 = [&](std::uint16_t value) {
    h[at++] = static_cast<std::uint8_t>(value);
    h[at++] = static_cast<std::uint8_t>(value >> 8);
  };
  tag("RIFF");
  u32(50u + sampleCount);  // everything after this field
  tag("WAVE");
  tag("fmt ");
  u32(18);
  u16(1);     // PCM
  u16(1);     // mono
  u32(8000);  // samples per second
  u32(8000);  // bytes per second
  u16(1);     // block align
  u16(8);     // bits per sample
  u16(0);     // no extra format bytes
  tag("fact");
  u32(4);
  u32(sampleCount);
  tag("data");
  u32(sampleCount);
  return h;
}

// The largest sample count whose header sizes all fit their fields.
inline constexpr std::uint64_t classicWavMaxSamples = 0xFFFFFFFFull - 50;

}  // namespace quillo
