#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillo {

// The footer the command line appends to a packed file, after the nine trailer bytes: what
// the source was before it was converted, the band kept, and a CRC-32 of every byte before
// the footer. Classic readers stop at the end of the body and never see it.
//
// All integers little-endian, unsigned unless said otherwise. L is the footer's length:
//
//   0      4  magic "QLOF"
//   4      2  version (1; a reader accepts any version from 1 on)
//   6      …  fields, each: tag (2), length n (2), n bytes of value
//   L - 12 4  CRC-32 of the footer's bytes 0 … L - 13 (magic, version, fields)
//   L - 8  4  L itself, 18 … 65536
//   L - 4  4  magic "QLOF"
//
// A reader finds it from the end of the file: the magic, then L, then the magic again at
// L bytes from the end. Fields it does not know it skips; a known field longer than it
// expects keeps its known part (later versions may add to the end of a field); a known
// field that is shorter, holds a value out of range, or comes twice, damages the footer.
namespace footer {

inline constexpr std::array<std::uint8_t, 4> magic = {'Q', 'L', 'O', 'F'};
inline constexpr std::uint16_t version = 1;

// Magic and version before the fields; CRC, length and magic after them.
inline constexpr std::size_t leadSize = 6;
inline constexpr std::size_t endSize = 12;
inline constexpr std::size_t minSize = leadSize + endSize;
// The largest footer a reader takes: the reader's memory is bounded by it.
inline constexpr std::size_t maxSize = 65536;

// Field tags of version 1.
inline constexpr std::uint16_t tagDataCrc = 1;     // 4: CRC-32 of the bytes before the footer
inline constexpr std::uint16_t tagSource = 2;      // 14: the source's own format
inline constexpr std::uint16_t tagBand = 3;        // 8: the band kept, low and high Hz
inline constexpr std::uint16_t tagSourceName = 4;  // 1 … 1024: the source's base name
inline constexpr std::uint16_t tagSourceTime = 5;  // 12: the source's modification time

inline constexpr std::size_t dataCrcSize = 4;
inline constexpr std::size_t sourceSize = 14;
inline constexpr std::size_t bandSize = 8;
inline constexpr std::size_t maxNameSize = 1024;
inline constexpr std::size_t sourceTimeSize = 12;

// Bit 0 of the source's flags: the source was converted on its way into the packer.
inline constexpr std::uint16_t flagConverted = 1;

}  // namespace footer

// How the source's samples were coded. Codes a reader does not know are kept as they are.
enum class SourceEncoding : std::uint16_t {
  unknown = 0,
  pcm = 1,       // linear integer PCM
  floating = 2,  // IEEE float
  muLaw = 3,
  aLaw = 4,
  adpcm = 5,
  gsm = 6,
  mpeg = 7,      // MPEG audio: MP3, MP2
  vorbis = 8,
  opus = 9,
  flac = 10,  // lossless integer, FLAC
  alac = 11,  // lossless integer, ALAC
};

// The source as it was before conversion.
struct SourceFormat {
  std::uint32_t sampleRate = 0;   // 1 or more
  std::uint16_t bitsPerSample = 0;  // 1 … 64 as stored, 0 where the coding has none
  SourceEncoding encoding = SourceEncoding::unknown;
  std::uint16_t channels = 0;      // 1 or more
  std::uint16_t channelTaken = 0;  // 0: the channels mixed as their mean; n: channel n alone
  bool converted = false;          // false: the source was packed as it is

  bool operator==(const SourceFormat&) const = default;
};

// The band the packer kept, in whole hertz (truncated), as the survey reports it.
struct KeptBand {
  std::uint32_t lowHz = 0;
  std::uint32_t highHz = 0;  // at least lowHz

  bool operator==(const KeptBand&) const = default;
};

// A modification time: seconds since 1970-01-01 00:00 UTC (signed) and nanoseconds.
struct SourceTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // below 1 000 000 000

  bool operator==(const SourceTime&) const = default;
};

struct PackedFooter {
  std::uint16_t version = footer::version;  // as read; always written as 1
  std::uint32_t dataCrc = 0;                // the one field every footer has
  std::optional<SourceFormat> source;
  std::optional<KeptBand> band;
  std::optional<std::string> sourceName;
  std::optional<SourceTime> sourceTime;
  std::uint32_t skippedFields = 0;  // fields of tags this reader does not know

  bool operator==(const PackedFooter&) const = default;
};

// A name the footer can hold: 1 … 1024 bytes, no byte below 0x20, no 0x7F, no '/'.
bool isStorableName(const std::string& name);

// The footer's bytes, version 1, fields in tag order; a name that is not storable is left
// out. Values out of range (a band upside down, nanoseconds of a second or more) are the
// caller's to avoid: they would make a footer every reader calls damaged.
std::vector<std::uint8_t> encodeFooter(const PackedFooter& footer);

// Why a footer that is there cannot be used.
enum class FooterProblem {
  none,
  badLength,       // its length is below 18, above 65536, or more than the file holds
  badStart,        // no magic where its length says it begins
  badChecksum,     // its own CRC disagrees: a byte of it was changed
  badVersion,      // version 0
  badField,        // a field runs past the end, is too short, out of range, or twice there
  noDataChecksum,  // the field with the CRC of the data is missing
  unterminated,    // a footer begins after the classic trailer, but the file does not end
                   // with one: cut short, or its end was changed
  misplaced,       // it does not begin where the classic trailer ends
};

struct FooterSearch {
  enum class Found { none, footer, damaged };
  Found found = Found::none;
  FooterProblem problem = FooterProblem::none;
  std::uint64_t offset = 0;  // where the footer begins (found: footer)
  PackedFooter footer;       // found: footer
};

// Looks for a footer at the end of a file of `fileSize` bytes, of which `tail` holds the
// last `tailSize` (all of them, or at least the last footer::maxSize). None when the file
// does not end with the magic.
FooterSearch findFooter(const std::uint8_t* tail, std::size_t tailSize, std::uint64_t fileSize);

// Reads the footer's fields from its `size` bytes (the whole footer, magic to magic);
// nullopt and the problem when they do not make a footer. Its own CRC is checked first.
std::optional<PackedFooter> decodeFooter(const std::uint8_t* bytes, std::size_t size,
                                         FooterProblem& problem);

}  // namespace quillo
