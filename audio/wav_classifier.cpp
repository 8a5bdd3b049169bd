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

WavClassification malformed(std::string problem) {
  WavClassification result;
  result.kind = WavKind::malformed;
  result.problem = std::move(problem);
  return result;
}

// A chunk's name: four printable ASCII characters.
bool isChunkName(const std::uint8_t* name) {
  for (int i = 0; i < 4; ++i) {
    if (name[i] < 0x20 || name[i] > 0x7E) return false;
  }
  return true;
}

// The names of the chunks that WAV files carry most, for telling where the next chunk
// starts when an odd one may lack its pad byte.
bool isKnownChunk(const std::uint8_t* name) {
  static const char* const known[] = {"fmt ", "data", "fact", "LIST", "JUNK", "junk", "PAD ",
                                      "bext", "cue ", "smpl", "inst", "id3 ", "ID3 ", "ds64",
                                      "iXML", "acid", "plst", "labl", "note", "ltxt", "PEAK"};
  for (const char* tag : known) {
    if (std::memcmp(name, tag, 4) == 0) return true;
  }
  return false;
}

std::string nameOf(const std::uint8_t* name) {
  std::string text(reinterpret_cast<const char*>(name), 4);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The chunk walk. With `cutShort`, a fmt chunk that runs past the bytes given is read as
// far as they go. `strict` (the command line's) adds the checks that make a file
// malformed, of a file of `fileSize` bytes (-1 when unknown).
WavClassification walkChunks(const std::uint8_t* bytes, std::size_t size, bool cutShort,
                             bool strict = false, std::int64_t fileSize = -1) {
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

  const std::uint64_t end = strict && fileSize >= 0 && static_cast<std::uint64_t>(fileSize) >= size
                               ? static_cast<std::uint64_t>(fileSize)
                               : UINT64_MAX;
  // Each step moves on by at least 8 bytes, so the walk ends within size / 8 steps.
  std::uint64_t at = 12;
  std::uint64_t previousOdd = 0;  // where an odd chunk's pad byte should stand, else 0
  while (at + 8 <= size) {
    const auto chunk = static_cast<std::size_t>(at);
    // An odd chunk written without its pad byte leaves the next name a byte early.
    if (strict && previousOdd != 0 && !isKnownChunk(bytes + chunk) &&
        isKnownChunk(bytes + previousOdd)) {
      return malformed("a chunk of odd size lacks its pad byte");
    }
    if (strict && !isChunkName(bytes + chunk)) {
      return malformed("no chunk name at byte " + std::to_string(at));
    }
    const std::uint64_t length = in.u32(chunk + 4);
    const std::uint64_t body = at + 8;
    const bool whole = body + length <= size;
    if (in.is(chunk, "data")) {
      if (strict && !haveFmt) return malformed("the data chunk comes before the fmt chunk");
      result.dataOffset = static_cast<std::int64_t>(body);
      result.dataSize = static_cast<std::int64_t>(
          rf64 && length == 0xFFFFFFFFu && haveDs64 ? ds64DataSize : length);
      if (result.dataSize < 0) result.dataSize = INT64_MAX;  // a 64-bit size above 2^63
      break;
    }
    // Everything before the data must lie within the file.
    if (body + length > end) {
      return malformed("the " + nameOf(bytes + chunk) + " chunk of " + std::to_string(length) +
                       " bytes runs past the end of the file");
    }
    if (in.is(chunk, "fmt ") && !haveFmt) {
      if (strict && length < 16) {
        return malformed("the fmt chunk has " + std::to_string(length) + " bytes, fewer than 16");
      }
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
    previousOdd = (length & 1) != 0 ? body + length : 0;
    at = body + length + (length & 1);
  }
  if (!haveFmt) {
    // The whole file walked, and no fmt chunk in it.
    if (strict && end != UINT64_MAX && at + 8 > end) return malformed("there is no fmt chunk");
    return WavClassification{};
  }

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

WavClassification classifyWavStrictly(const std::uint8_t* bytes, std::size_t size,
                                      std::int64_t fileSize) {
  return walkChunks(bytes, size, false, true, fileSize);
}

std::optional<AudioFormat> wavHeaderFormat(const std::uint8_t* bytes, std::size_t size) {
  const WavClassification found = walkChunks(bytes, size, true);
  if (found.kind == WavKind::opaque) return std::nullopt;
  return found.format;
}

}  // namespace quillo
