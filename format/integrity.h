#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "format/footer.h"
#include "io/byte_stream.h"

namespace quillo {

// What the header fields of a packed file say of its classic part: the header, the body,
// the narrow band's four tail bytes and the nine trailer bytes.
struct ClassicLayout {
  enum class Header {
    incomplete,   // the bytes end inside the header
    unknownMode,  // the mode is neither 'N' nor 'W'
    badFactor,    // a wide-band factor other than '2', '3', '4'; a narrow one below 1
    complete,
  };
  Header header = Header::incomplete;
  std::int32_t sampleCount = 0;
  std::uint8_t packMode = 0;
  std::int32_t factor = 0;        // narrow band: K; wide band: the factor character's value
  std::int64_t headerSize = 0;    // 71 narrow, 64 wide (complete headers)
  std::int64_t expectedSize = 0;  // the whole classic part (complete headers)
};

// The layout from the first bytes of a file (71 are enough for every mode).
//
// Narrow band: 71 + 2 (n / K + 1) + 4 + 9 bytes; wide band, factor 2: 64 + n / 2 + 9;
// factors 3 and 4, which no writer of this program uses: 64 + 1 + ceil(n / F) + 9, the
// bytes the expander reads and the trailer (n is the sample count, 0 when negative).
ClassicLayout classicLayout(const std::uint8_t* head, std::size_t size);

inline constexpr std::size_t classicLayoutBytes = 71;

// How many samples the unpacker rebuilds from the first `present` bytes of a file of this
// (complete) layout before it runs out: all of them when the body is all there.
std::int64_t readableSamples(const ClassicLayout& layout, std::int64_t present);

enum class Integrity {
  checksumOk,        // the footer's CRC-32 matches every byte before it
  noChecksum,        // no footer: written by the dialogue or another program
  truncated,         // the classic part is shorter than its header says
  checksumMismatch,  // the footer is whole, but a byte before it was changed
  footerDamaged,     // the footer itself is damaged, cut short, or not where it belongs
  notPacked,         // the header is not that of a packed file (mode or factor)
  readError,         // the file could not be read to its end
};

struct IntegrityReport {
  Integrity verdict = Integrity::noChecksum;
  std::uint64_t fileSize = 0;
  // The bytes of the classic part: up to where the footer begins, else the whole file.
  std::uint64_t dataEnd = 0;
  ClassicLayout layout;
  // The samples the classic part rebuilds (the sample count when its body is all there).
  std::int64_t readableSamples = 0;
  FooterProblem footerProblem = FooterProblem::none;
  // A footer that was read whole (its CRC of the data may disagree).
  std::optional<PackedFooter> footer;
  std::uint32_t dataCrc = 0;  // computed over the bytes before the footer
};

// Checks a packed file as it is read front to back, in pieces of any size: it keeps the
// first bytes, the last footer::maxSize of them or more, and the CRC-32 of those between.
// Memory stays bounded by the largest footer, whatever the file's length.
class IntegrityScanner {
 public:
  void feed(const std::uint8_t* data, std::size_t size);
  IntegrityReport finish() const;

 private:
  std::uint8_t head_[classicLayoutBytes] = {};
  std::size_t headSize_ = 0;
  // The last bytes of the file: between maxSize and 2 maxSize of them once there are.
  std::vector<std::uint8_t> window_;
  std::uint64_t total_ = 0;
  std::uint32_t crcBefore_ = 0;  // of every byte before the window
};

IntegrityReport checkIntegrity(const std::uint8_t* data, std::size_t size);

// Reads the stream to its end from where it stands (the start of the file for a whole
// check). A read error gives the verdict readError.
IntegrityReport checkIntegrity(ByteStream& packedUnit);

}  // namespace quillo
