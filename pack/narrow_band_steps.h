#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "analysis/twiddle_table.h"
#include "io/byte_stream.h"
#include "format/packed_format.h"

namespace quillo {

// The narrow-band packer between two pairs: the plain packer's own state, and what a
// faster variant hands over to the plain steps after it has written the first pairs in
// bulk.
struct NarrowPackState {
  static constexpr std::size_t windowCapacity = 2 * packed::maxNarrowPackFactor;
  // The older half of both windows at positions 0 ... K - 1, the newer half behind it.
  std::array<float, windowCapacity> sineWindow{};
  std::array<float, windowCapacity> cosineWindow{};
  std::int32_t phase = fftLength - 1;  // entry 1024: one table step below angle 0
  std::int64_t consumed = 0;           // 64-bit: one past a count of 2^31 - 1 must not overflow
};

// Source bytes that a bulk read already took, for the steps to use before the stream's
// own. `cameShort` when that read ended early: the next byte then fails as the
// unchecked read there would have.
struct TakenBytes {
  const std::uint8_t* bytes = nullptr;
  std::size_t count = 0;
  bool cameShort = false;
};

// The factor held to the windows' size, so that no caller can run past them.
inline std::int32_t narrowWindowFactor(std::int32_t packFactor) {
  return packFactor < 1 ? 1
         : packFactor > packed::maxNarrowPackFactor ? packed::maxNarrowPackFactor
                                                    : packFactor;
}

// From `state` to the end of the body: the remaining pairs one step at a time, then the
// four tail bytes and the flush. False when a write failed.
[[nodiscard]] bool finishNarrowBand(NarrowPackState& state, const TakenBytes& taken,
                                    ByteStream& wavUnit, ByteStream& packedUnit,
                                    std::int32_t sampleCount, std::int32_t step, std::int32_t k,
                                    const TwiddleTable& twiddles);

}  // namespace quillo
