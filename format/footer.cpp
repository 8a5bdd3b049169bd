/*
 * Turns a PackedFooter into bytes and back, and locates such a footer at the end of a file. The
 * encoder lays down magic, version and tagged fields, then seals them with their own CRC, the
 * total length and the magic again. The search works backwards from that ending to the start and
 * hands the span to the decoder, which checks length, both magics and CRC before it walks the
 * fields. Both directions share one little-endian layout, so a change to a field's order or width
 * has to be made on both sides.
 */
#include "format/footer.h"

#include <algorithm>

#include "format/crc32.h"

namespace quillo {

namespace {

// Appends integers low byte first by splitting wider ones into narrower ones, so the host's byte
// order plays no part: u32(0x12345678) gives 78 56 34 12.
class Writer {
 public:
  void bytes(const std::uint8_t* data, std::size_t size) { out_.insert(out_.end(), data, data + size); }
  void u16(std::uint16_t value) {
    out_.push_back(static_cast<std::uint8_t>(value));
    out_.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  void u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(value));
    u16(static_cast<std::uint16_t>(value >> 16));
  }
  void u64(std::uint64_t value) {
    u32(static_cast<std::uint32_t>(value));
    u32(static_cast<std::uint32_t>(value >> 32));
  }
  // The size is cut to 16 bits, so a value must stay below 65536 bytes; names keep to this through
  // the limit in isStorableName.
  void field(std::uint16_t tag, std::size_t size) {
    u16(tag);
    u16(static_cast<std::uint16_t>(size));
  }
  std::vector<std::uint8_t>& out() { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

std::uint16_t getU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}
std::uint32_t getU32(const std::uint8_t* at) {
  // Both halves are widened before the shift; a 16-bit value would otherwise be promoted to signed
  // int, which a shift by 16 can overflow.
  return std::uint32_t{getU16(at)} | std::uint32_t{getU16(at + 2)} << 16;
}
std::uint64_t getU64(const std::uint8_t* at) {
  return std::uint64_t{getU32(at)} | std::uint64_t{getU32(at + 4)} << 32;
}

// Reads four bytes unconditionally, so callers check the size first.
bool isMagic(const std::uint8_t* at) { return std::equal(footer::magic.begin(), footer::magic.end(), at); }

// One known field's value into the footer; false when it damages the footer.
bool takeField(std::uint16_t tag, const std::uint8_t* v, std::size_t n, PackedFooter& f,
               bool& haveCrc) {
  switch (tag) {
    case footer::tagDataCrc:
      // A separate flag marks the CRC as seen because 0 is a valid CRC. Testing n with < lets a
      // longer field through.
      if (haveCrc || n < footer::dataCrcSize) return false;
      f.dataCrc = getU32(v);
      haveCrc = true;
      return true;
    case footer::tagSource: {
      if (f.source || n < footer::sourceSize) return false;
      SourceFormat s;
      s.sampleRate = getU32(v);
      s.bitsPerSample = getU16(v + 4);
      // The enum has a fixed 16-bit underlying type, so a code without an enumerator survives the
      // cast.
      s.encoding = static_cast<SourceEncoding>(getU16(v + 6));
      s.channels = getU16(v + 8);
      s.channelTaken = getU16(v + 10);
      // Flags this reader does not know are a later version's.
      s.converted = (getU16(v + 12) & footer::flagConverted) != 0;
      // Channels are numbered from 1, so channelTaken may equal channels: 2 of 2 is the last one,
      // 3 of 2 is refused.
      if (s.sampleRate == 0 || s.bitsPerSample > 64 || s.channels == 0 ||
          s.channelTaken > s.channels) {
        return false;
      }
      f.source = s;
      return true;
    }
    case footer::tagBand: {
      if (f.band || n < footer::bandSize) return false;
      const KeptBand b{getU32(v), getU32(v + 4)};
      if (b.lowHz > b.highHz) return false;
      f.band = b;
      return true;
    }
    case footer::tagSourceName: {
      // A name is all of its field: nothing can be added to its end.
      std::string name(reinterpret_cast<const char*>(v), n);
      if (f.sourceName || !isStorableName(name)) return false;
      f.sourceName = std::move(name);
      return true;
    }
    case footer::tagSourceTime: {
      if (f.sourceTime || n < footer::sourceTimeSize) return false;
      const SourceTime t{static_cast<std::int64_t>(getU64(v)), getU32(v + 8)};
      if (t.nanoseconds >= 1000000000u) return false;
      f.sourceTime = t;
      return true;
    }
    default:
      // The value is dropped and just counted, so encoding the result again does not bring the
      // field back.
      ++f.skippedFields;
      return true;
  }
}

}  // namespace

bool isStorableName(const std::string& name) {
  if (name.empty() || name.size() > footer::maxNameSize) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the test against 0x20;
    // the cast lets UTF-8 names pass.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || b == '/';
  });
}

std::vector<std::uint8_t> encodeFooter(const PackedFooter& f) {
  Writer w;
  w.bytes(footer::magic.data(), footer::magic.size());
  w.u16(footer::version);
  w.field(footer::tagDataCrc, footer::dataCrcSize);
  w.u32(f.dataCrc);
  if (f.source) {
    const SourceFormat& s = *f.source;
    w.field(footer::tagSource, footer::sourceSize);
    w.u32(s.sampleRate);
    w.u16(s.bitsPerSample);
    w.u16(static_cast<std::uint16_t>(s.encoding));
    w.u16(s.channels);
    w.u16(s.channelTaken);
    w.u16(s.converted ? footer::flagConverted : 0);
  }
  if (f.band) {
    w.field(footer::tagBand, footer::bandSize);
    w.u32(f.band->lowHz);
    w.u32(f.band->highHz);
  }
  if (f.sourceName && isStorableName(*f.sourceName)) {
    const std::string& name = *f.sourceName;
    w.field(footer::tagSourceName, name.size());
    w.bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
  }
  if (f.sourceTime) {
    w.field(footer::tagSourceTime, footer::sourceTimeSize);
    w.u64(static_cast<std::uint64_t>(f.sourceTime->seconds));
    w.u32(f.sourceTime->nanoseconds);
  }
  std::vector<std::uint8_t>& out = w.out();
  const std::uint32_t own = crc32(out.data(), out.size());
  // Taken before the CRC is appended, so endSize covers CRC, length and closing magic. With the
  // data CRC as the sole field this is 6 + 8 + 12 = 26.
  const auto length = static_cast<std::uint32_t>(out.size() + footer::endSize);
  w.u32(own);
  w.u32(length);
  w.bytes(footer::magic.data(), footer::magic.size());
  // out is a reference into the writer, so without the move the bytes would be copied.
  return std::move(out);
}

std::optional<PackedFooter> decodeFooter(const std::uint8_t* bytes, std::size_t size,
                                         FooterProblem& problem) {
  problem = FooterProblem::none;
  // The range test comes first: it guarantees at least 18 bytes, which the reads at both ends
  // below rely on.
  if (size < footer::minSize || size > footer::maxSize ||
      getU32(bytes + size - 8) != size) {
    problem = FooterProblem::badLength;
    return std::nullopt;
  }
  if (!isMagic(bytes) || !isMagic(bytes + size - 4)) {
    problem = FooterProblem::badStart;
    return std::nullopt;
  }
  const std::size_t fieldsEnd = size - footer::endSize;
  if (crc32(bytes, fieldsEnd) != getU32(bytes + fieldsEnd)) {
    problem = FooterProblem::badChecksum;
    return std::nullopt;
  }
  PackedFooter f;
  f.version = getU16(bytes + 4);
  if (f.version == 0) {
    problem = FooterProblem::badVersion;
    return std::nullopt;
  }
  bool haveCrc = false;
  std::size_t at = footer::leadSize;
  while (at < fieldsEnd) {
    // Every length is checked against what is left before it is used.
    if (fieldsEnd - at < 4) {
      problem = FooterProblem::badField;
      return std::nullopt;
    }
    const std::uint16_t tag = getU16(bytes + at);
    const std::size_t n = getU16(bytes + at + 2);
    at += 4;
    // n is compared with what remains, so at never passes fieldsEnd and the unsigned subtraction
    // cannot wrap.
    if (n > fieldsEnd - at || !takeField(tag, bytes + at, n, f, haveCrc)) {
      problem = FooterProblem::badField;
      return std::nullopt;
    }
    at += n;
  }
  // A bare 18-byte footer passes every check above, with no fields to walk, and is refused here.
  if (!haveCrc) {
    problem = FooterProblem::noDataChecksum;
    return std::nullopt;
  }
  return f;
}

FooterSearch findFooter(const std::uint8_t* tail, std::size_t tailSize, std::uint64_t fileSize) {
  FooterSearch search;
  // Keeps length <= tailSize <= fileSize further down, so the offset cannot wrap below zero.
  tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(tailSize, fileSize));
  if (tailSize < 8 || !isMagic(tail + tailSize - 4)) return search;
  // Once the closing magic is seen, each early return reports damage; success overwrites this at
  // the end.
  search.found = FooterSearch::Found::damaged;
  const std::uint32_t length = getU32(tail + tailSize - 8);
  if (length < footer::minSize || length > footer::maxSize || length > tailSize) {
    search.problem = FooterProblem::badLength;
    return search;
  }
  const std::uint8_t* start = tail + tailSize - length;
  std::optional<PackedFooter> f = decodeFooter(start, length, search.problem);
  if (!f) return search;
  search.found = FooterSearch::Found::footer;
  // Counted from the start of the file, not of the tail: a 26-byte footer ending a 1000-byte file
  // begins at 974.
  search.offset = fileSize - length;
  search.footer = std::move(*f);
  return search;
}

}  // namespace quillo
