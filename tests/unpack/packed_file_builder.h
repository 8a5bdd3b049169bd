// Packed files put together field by field, the way the packer lays them out.
#pragma once

#include <cstdint>

#include "format/packed_format.h"
#include "tests/support/recording.h"

namespace quillo::testing {

// sampleCount and the 58-byte header that the result file is to begin with.
inline void appendInt32(Bytes& file, std::int32_t value) {
  for (std::uint8_t byte : encodeInt32(value)) file.push_back(byte);
}

inline Bytes packedCommonPart(std::int32_t sampleCount) {
  Bytes file;
  appendInt32(file, sampleCount);
  Bytes header = wavHeaderFor(sampleCount);
  file.insert(file.end(), header.begin(), header.end());
  return file;
}

// A narrow-band file: header fields, the pairs as given, then the tail and the trailer.
inline Bytes narrowPackedFile(std::int32_t sampleCount, std::int32_t centerBin,
                              std::int32_t packFactor, const Bytes& pairs) {
  Bytes file = packedCommonPart(sampleCount);
  file.push_back(packed::narrowMode);
  appendInt32(file, centerBin);
  appendInt32(file, packFactor);
  file.insert(file.end(), pairs.begin(), pairs.end());
  file.insert(file.end(), packed::narrowTailSize + packed::trailerSize, packed::zeroByte);
  return file;
}

// A wide-band file: header fields, the factor character, the body, then the trailer.
inline Bytes widePackedFile(std::int32_t sampleCount, std::uint8_t factor, const Bytes& body) {
  Bytes file = packedCommonPart(sampleCount);
  file.push_back(packed::wideMode);
  file.push_back(factor);
  file.insert(file.end(), body.begin(), body.end());
  file.insert(file.end(), packed::trailerSize, packed::zeroByte);
  return file;
}

}  // namespace quillo::testing
