#include "audio/wav_classifier.h"

#include <cstring>

#include "format/sampling.h"

namespace quillo {

namespace {

constexpr std::uint32_t tagPcm = 1;
constexpr std::uint32_t tagAdpcm = 2;
constexpr std::uint32_t tagFloat = 3;
constexpr std::uint32_t tagALaw = 6;
constexpr std::uint32_t tagMuLaw = 7;
constexpr std::uint32_t tagImaAdpcm = 0x11;
constexpr std::uint32_t tagExtensible = 0xFFFE;

// Little-endian fields, or big-endian in a RIFX file.
struct Reader {
  const std::uint8_t* bytes;
  bool bigEndian;

  std::uint32_t u16(std::size_t at) const {
    return bigEndian ? (bytes[at] << 8) | bytes[at + 1] : bytes[at] | (bytes[at + 1] << 8);
  }
  std::uint32_t u32(std::size_t at) const {
    return bigEndian ? (u16(at) << 16) | u16(at + 2) : u16(at) | (u16(at + 2) << 16);
  }
  std::uint64_t u64(std::size_t at) const {
    return bigEndian ? (std::uint64_t{u32(at)} << 32) | u32(at + 4)
                     : u32(at) | (std::uint64_t{u32(at + 4)} << 32);
  }
  bool is(std::size_t at, const char* tag) const { return std::memcmp(bytes + at, tag, 4) == 0; }
};

SampleEncoding encodingOf(std::uint32_t tag) {
  switch (tag) {
    case tagPcm:
      return SampleEncoding::integer;
    case tagFloat:
      return SampleEncoding::floating;
    case tagALaw:
      return SampleEncoding::aLaw;
    case tagMuLaw:
      return SampleEncoding::muLaw;
    case tagAdpcm:
    case tagImaAdpcm:
      return SampleEncoding::adpcm;
    default:
      return SampleEncoding::other;
  }
}

// Reads a fmt chunk of `length` bytes at `at`, of which `available` lie within the bytes
// given (all of them, unless the caller reads a header cut short).
bool readFmt(const Reader& in, std::size_t at, std::uint64_t length, std::uint64_t available,
             AudioFormat& format) {
  if (length < 16 || available < 16) return false;
  std::uint32_t tag = in.u16(at);
  format.channels = static_cast<std::int32_t>(in.u16(at + 2));
  format.sampleRate = in.u32(at + 4);
  format.bitsPerSample = static_cast<std::int32_t>(in.u16(at + 14));
  if (tag == tagExtensible) {
    format.extensible = true;
    // cbSize, valid bits, channel mask, then the sub-format GUID whose first two bytes
    // are the format tag it stands for.
    if (length >= 40 && available >= 26 && in.u16(at + 16) >= 22) {
      tag = in.u16(at + 24);
    } else {
      tag = 0;
    }
  }
  format.formatTag = tag;
  format.encoding = encodingOf(tag);
  return true;
}

// The chunk walk. With `cutShort`, a fmt chunk that runs past the bytes given is read as
// far as they go.
WavClassification walkChunks(const std::uint8_t* bytes, std::size_t size, bool cutShort) {
  WavClassification result;
  if (bytes == nullptr || size < 12) return result;
  const bool riff = std::memcmp(bytes, "RIFF", 4) == 0;
  const bool rifx = std::memcmp(bytes, "RIFX", 4) == 0;
  const bool rf64 = std::memcmp(bytes, "RF64", 4) == 0;
  if (!(riff || rifx || rf64) || std::memcmp(bytes + 8, "WAVE", 4) != 0) return result;
  const Reader in{bytes, rifx};

  AudioFormat format;
  format.rf64 = rf64;
  format.container = rf64 ? "RF64" : "WAV";
  bool haveFmt = false;
  std::uint64_t ds64DataSize = 0;
  bool haveDs64 = false;

  // Each step moves on by at least 8 bytes, so the walk ends within size / 8 steps.
  std::uint64_t at = 12;
  while (at + 8 <= size) {
    const auto chunk = static_cast<std::size_t>(at);
    const std::uint64_t length = in.u32(chunk + 4);
    const std::uint64_t body = at + 8;
    const bool whole = body + length <= size;
    if (in.is(chunk, "data")) {
      result.dataOffset = static_cast<std::int64_t>(body);
      result.dataSize = static_cast<std::int64_t>(
          rf64 && length == 0xFFFFFFFFu && haveDs64 ? ds64DataSize : length);
      if (result.dataSize < 0) result.dataSize = INT64_MAX;  // a 64-bit size above 2^63
      break;
    }
    if (in.is(chunk, "fmt ") && !haveFmt) {
      if (!whole && !cutShort) break;
      const std::uint64_t available = whole ? length : size - body;
      if (!readFmt(in, static_cast<std::size_t>(body), length, available, format)) {
        return WavClassification{};
      }
      haveFmt = true;
    } else if (in.is(chunk, "ds64") && rf64 && whole && length >= 16) {
      ds64DataSize = in.u64(static_cast<std::size_t>(body) + 8);
      haveDs64 = true;
    }
    at = body + length + (length & 1);
  }
  if (!haveFmt) return WavClassification{};

  result.format = format;
  const bool classicFormat = format.formatTag == tagPcm && !format.extensible &&
                             format.channels == 1 && format.sampleRate == sampleRateHz &&
                             format.bitsPerSample == 8;
  // Without a data chunk among the bytes given, nobody can say where the samples of a
  // classic file start: it is then read as it always was.
  if (classicFormat && result.dataOffset <= wavHeaderSize) {
    result.kind = WavKind::classic;
    return result;
  }
  result.kind = WavKind::convert;
  result.text = conversionText(format);
  return result;
}

}  // namespace

WavClassification classifyWavHeader(const std::uint8_t* bytes, std::size_t size) {
  return walkChunks(bytes, size, false);
}

std::optional<AudioFormat> wavHeaderFormat(const std::uint8_t* bytes, std::size_t size) {
  const WavClassification found = walkChunks(bytes, size, true);
  if (found.kind == WavKind::opaque) return std::nullopt;
  return found.format;
}

}  // namespace quillo
