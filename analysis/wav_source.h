#pragma once

#include <array>
#include <cstdint>

#include "format/sampling.h"
#include "io/byte_stream.h"

namespace quillo {

// The first 58 bytes of a recording, carried unchanged and never interpreted.
struct WavHeader {
  std::array<std::uint8_t, wavHeaderSize> bytes{};
};

// Reads the next 58 bytes; false when fewer are there.
bool readWavHeader(ByteStream& wavUnit, WavHeader& header);

// The next sample byte; false at the end of the data and on a read error alike.
inline bool readSourceByte(ByteStream& wavUnit, std::uint8_t& sample) {
  return wavUnit.readByte(sample);
}

}  // namespace quillo
