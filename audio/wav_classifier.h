#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/audio_format.h"

namespace quillo {

// How a recording is to be read.
enum class WavKind {
  // Not a RIFF/WAVE file (or one without a usable fmt chunk among the bytes given): its
  // first 58 bytes are copied unchanged and the rest is packed as 8-bit samples.
  opaque,
  // 8-bit unsigned mono PCM at 8000 Hz (format tag 1) whose samples start at byte 58 or
  // earlier, the 44-byte header most programs write included: read exactly as it is.
  classic,
  // Anything else in a RIFF, RF64 or RIFX WAVE file: converted to 8000 Hz 8-bit mono.
  convert,
  // A file that says RIFF/WAVE but whose chunks cannot be parsed (classifyWavStrictly
  // only): the command line refuses it; the dialogue packs it as it stands, as it always
  // has.
  malformed,
};

// How many leading bytes classifyWavHeader looks at. The caller passes the first
// min(file size, wavClassifyPrefix) bytes of the file; chunks beyond them are not seen.
inline constexpr std::size_t wavClassifyPrefix = 64 * 1024;

struct WavClassification {
  WavKind kind = WavKind::opaque;
  // The fmt chunk's fields (classic and convert only).
  AudioFormat format;
  // Where the data chunk's samples start and how many bytes it declares (the 64-bit
  // size of an RF64 file); -1 when no data chunk header lies within the bytes given.
  std::int64_t dataOffset = -1;
  std::int64_t dataSize = -1;
  // The dialogue's line for a conversion (convert only), e.g.
  // "Converting 12000 Hz 16-bit stereo to 8000 Hz 8-bit mono".
  std::string text;
  // What is wrong (malformed only), e.g. "the fmt chunk has 14 bytes, fewer than 16".
  std::string problem;

  bool operator==(const WavClassification&) const = default;
};

// Walks the RIFF chunks of the first `size` bytes of a file. Every size field is
// untrusted: odd chunk sizes are padded to even, and a chunk that reaches past the bytes
// given ends the walk. Reads nothing outside bytes[0 .. size). Never says malformed: this
// is how the dialogue has always read its files.
WavClassification classifyWavHeader(const std::uint8_t* bytes, std::size_t size);

// The same walk for the command line, of a file of `fileSize` bytes (-1 when unknown; at
// least `size` otherwise), which also finds a RIFF/WAVE file malformed: its data chunk
// before its fmt chunk, a fmt chunk under 16 bytes, a chunk before the data that runs
// past the end of the file, an odd chunk without its pad byte, a chunk without a name, or
// no fmt chunk in the whole file. A data chunk (or a RIFF size) that runs past the end is
// what programs writing to a pipe put there, and reads to the end of the file.
WavClassification classifyWavStrictly(const std::uint8_t* bytes, std::size_t size,
                                      std::int64_t fileSize);

// The fmt chunk's fields of a header that was cut short at `size` bytes (the 58 a packed
// file keeps of its recording): the same walk, but a fmt chunk that runs past the bytes
// given is read as far as they go. Nothing when no fmt chunk's first 16 bytes are there.
std::optional<AudioFormat> wavHeaderFormat(const std::uint8_t* bytes, std::size_t size);

}  // namespace quillo
