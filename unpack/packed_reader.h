#pragma once

#include <cstdint>

#include "kernels/kernel_table.h"
#include "kernels/twiddle_table.h"
#include "analysis/wav_source.h"
#include "io/byte_stream.h"

namespace quillo {

// The header fields of a packed file, as read; nothing in them is trusted.
struct PackedHeader {
  std::int32_t sampleCount = 0;
  WavHeader wavHeader;
  std::uint8_t packMode = 0;
  std::int32_t centerBin = 0;   // narrow band
  std::int32_t packFactor = 0;  // narrow band
  std::uint8_t wideFactor = 0;  // wide band: the factor character
};

// How far the header could be read: each stage holds the fields of those before it.
enum class HeaderStage {
  nothing,      // not even sampleCount
  sampleCount,
  wavHeader,
  packMode,     // the mode byte is there; it may be neither 'N' nor 'W'
  complete,     // the fields of the mode too
};

// Reads the header fields in their order, stopping at the first that is not all there,
// and after a mode that is neither 'N' nor 'W'. Returns how far it got.
HeaderStage readPackedHeader(ByteStream& packedUnit, PackedHeader& header);

enum class HeaderCheck {
  valid,
  badPackMode,       // neither 'N' nor 'W'
  badWideFactor,     // not '2', '3' or '4'
  badNarrowFactor,   // outside 2 ... 1365, which the tracks can serve
};

// Whether a complete header can be unpacked.
HeaderCheck checkPackedHeader(const PackedHeader& header);

// The size of the rebuilt .WAV file: the source's header and sampleCount bytes (the
// header alone when the count is 0 or less).
std::int64_t unpackedFileSize(const PackedHeader& header);

// A narrow band's centre after a shift of `shiftHz`, in bins of 8000 / 1024 Hz (each
// part truncated toward zero); 64-bit, since both may be anything.
std::int64_t shiftedCenterBin(std::int32_t centerBin, std::int32_t shiftHz);
// The centres a narrow band can be mixed up to: 0 ... 511, below 4000 Hz.
inline constexpr std::int64_t shiftedCenterLimit = 512;
inline bool canCenterAt(std::int64_t bin) { return bin >= 0 && bin < shiftedCenterLimit; }

// Writes the body of a valid header's file: exactly sampleCount bytes (none when it is 0
// or less). A narrow band is mixed up to `centerBin` (0 ... 511); a wide band ignores it.
// Reads the stored bytes without a status check. False when a write failed. A narrow
// band is unpacked with `kernels`.
[[nodiscard]] bool unpackBody(ByteStream& packedUnit, ByteStream& wavUnit,
                              const PackedHeader& header, std::int32_t centerBin,
                              const TwiddleTable& twiddles, const Kernels& kernels);

}  // namespace quillo
