#pragma once

#include <cstddef>
#include <cstdint>

namespace quillo {

// The CRC-32 of zlib, PNG and Ethernet: polynomial 0xEDB88320 (reflected), the register
// started at all ones and inverted at the end. Computed here so that every build has it.
//
// Incremental: crc32Update(crc32Update(0, a, n), b, m) is the CRC of a followed by b, and
// the CRC of nothing is 0, as zlib's crc32() counts them.
std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  return crc32Update(0, data, size);
}

}  // namespace quillo
