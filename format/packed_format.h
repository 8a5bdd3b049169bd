#pragma once

#include <array>
#include <cstdint>

#include "format/sampling.h"

namespace quillo {

// The layout of a packed (.QLO) file. Every field is its raw bytes, with nothing between
// fields; integers are signed 32-bit two's complement, little-endian; sample bytes are
// offset binary (the byte 128 stands for zero).
//
//   offset 0   sampleCount   4 bytes
//   offset 4   WavHeader     58 bytes
//   offset 62  packMode      'N' or 'W'
//   narrow band: offset 63 centerBin (4), 67 packFactor (4), 71 the sine/cosine byte
//                pairs, floor(sampleCount / packFactor) + 1 of them, then 4 tail bytes
//   wide band:   offset 63 the factor character '2', 64 floor(sampleCount / 2) bytes
//   both:        9 trailer bytes
namespace packed {

inline constexpr std::int32_t sampleCountOffset = 0;
inline constexpr std::int32_t wavHeaderOffset = 4;
inline constexpr std::int32_t packModeOffset = wavHeaderOffset + wavHeaderSize;  // 62
inline constexpr std::int32_t centerBinOffset = packModeOffset + 1;              // 63
inline constexpr std::int32_t narrowPackFactorOffset = centerBinOffset + 4;      // 67
inline constexpr std::int32_t narrowBodyOffset = narrowPackFactorOffset + 4;     // 71
inline constexpr std::int32_t wideFactorOffset = packModeOffset + 1;             // 63
inline constexpr std::int32_t wideBodyOffset = wideFactorOffset + 1;             // 64

inline constexpr std::uint8_t narrowMode = 'N';
inline constexpr std::uint8_t wideMode = 'W';
inline constexpr std::uint8_t wideFactorTwo = '2';
inline constexpr std::uint8_t wideFactorThree = '3';
inline constexpr std::uint8_t wideFactorFour = '4';

// Sample bytes of value zero close both variants: the narrow band's tail of two zero
// pairs, then the trailer. No reader interprets them.
inline constexpr std::uint8_t zeroByte = 0x80;
inline constexpr std::int32_t narrowTailSize = 4;
inline constexpr std::int32_t trailerSize = 9;

// The largest narrow-band factor the writer uses.
inline constexpr std::int32_t maxNarrowPackFactor = 128;

}  // namespace packed

// A signed 32-bit integer as its four little-endian bytes, the same on any host.
inline std::array<std::uint8_t, 4> encodeInt32(std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

inline std::int32_t decodeInt32(const std::array<std::uint8_t, 4>& bytes) {
  std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) |
                       static_cast<std::uint32_t>(bytes[1]) << 8 |
                       static_cast<std::uint32_t>(bytes[2]) << 16 |
                       static_cast<std::uint32_t>(bytes[3]) << 24;
  return static_cast<std::int32_t>(bits);  // two's complement, as C++20 defines it
}

}  // namespace quillo
