#include "format/integrity.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "format/crc32.h"
#include "format/packed_format.h"

namespace quillo {

namespace {

std::int32_t int32At(const std::uint8_t* at) {
  return decodeInt32({at[0], at[1], at[2], at[3]});
}

// Whether the bytes after the classic part begin as a footer does (as far as they go).
bool startsLikeFooter(const std::uint8_t* at, std::size_t size) {
  const std::size_t n = std::min(size, footer::magic.size());
  return n > 0 && std::equal(at, at + n, footer::magic.begin());
}

}  // namespace

ClassicLayout classicLayout(const std::uint8_t* head, std::size_t size) {
  ClassicLayout layout;
  if (size < static_cast<std::size_t>(packed::packModeOffset) + 1) return layout;
  layout.sampleCount = int32At(head + packed::sampleCountOffset);
  layout.packMode = head[packed::packModeOffset];
  const std::int64_t n = std::max(layout.sampleCount, 0);
  if (layout.packMode == packed::narrowMode) {
    if (size < static_cast<std::size_t>(packed::narrowBodyOffset)) return layout;
    layout.factor = int32At(head + packed::narrowPackFactorOffset);
    if (layout.factor < 1) {
      layout.header = ClassicLayout::Header::badFactor;
      return layout;
    }
    layout.headerSize = packed::narrowBodyOffset;
    layout.expectedSize = layout.headerSize + 2 * (n / layout.factor + 1) + packed::narrowTailSize +
                          packed::trailerSize;
  } else if (layout.packMode == packed::wideMode) {
    if (size < static_cast<std::size_t>(packed::wideBodyOffset)) return layout;
    const std::uint8_t c = head[packed::wideFactorOffset];
    if (c != packed::wideFactorTwo && c != packed::wideFactorThree && c != packed::wideFactorFour) {
      layout.header = ClassicLayout::Header::badFactor;
      return layout;
    }
    layout.factor = c - '0';
    layout.headerSize = packed::wideBodyOffset;
    const std::int64_t body =
        layout.factor == 2 ? n / 2 : 1 + (n + layout.factor - 1) / layout.factor;
    layout.expectedSize = layout.headerSize + body + packed::trailerSize;
  } else {
    layout.header = ClassicLayout::Header::unknownMode;
    return layout;
  }
  layout.header = ClassicLayout::Header::complete;
  return layout;
}

std::int64_t readableSamples(const ClassicLayout& layout, std::int64_t present) {
  if (layout.header != ClassicLayout::Header::complete) return 0;
  const std::int64_t n = std::max(layout.sampleCount, 0);
  const std::int64_t stored = std::max<std::int64_t>(present - layout.headerSize, 0);
  std::int64_t samples = 0;
  if (layout.packMode == packed::narrowMode) {
    // A pair is read before each block of K samples is written.
    samples = stored / 2 * layout.factor;
  } else if (layout.factor == 2) {
    // Three stored bytes before the first turn, then one per turn of two samples; the
    // tail after the last turn needs no more.
    const std::int64_t turns = n > 6 ? (n - 5) / 2 : 1;
    if (stored >= 3 + turns) return n;
    samples = stored >= 3 ? 2 * (stored - 3) : 0;
  } else {
    // One byte before the first group, then one before each group of F samples.
    samples = stored >= 1 ? (stored - 1) * layout.factor : 0;
  }
  return std::min(samples, n);
}

void IntegrityScanner::feed(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;  // data may be null then
  total_ += size;
  const std::size_t toHead = std::min(size, classicLayoutBytes - headSize_);
  std::memcpy(head_ + headSize_, data, toHead);
  headSize_ += toHead;
  constexpr std::size_t keep = footer::maxSize;
  if (window_.capacity() < 2 * keep) window_.reserve(2 * keep);
  while (size > 0) {
    const std::size_t take = std::min(size, 2 * keep - window_.size());
    window_.insert(window_.end(), data, data + take);
    data += take;
    size -= take;
    if (window_.size() == 2 * keep) {
      // The older half can no longer hold any part of a footer: into the CRC with it.
      crcBefore_ = crc32Update(crcBefore_, window_.data(), keep);
      window_.erase(window_.begin(), window_.begin() + keep);
    }
  }
}

IntegrityReport IntegrityScanner::finish() const {
  IntegrityReport r;
  r.fileSize = total_;
  r.dataEnd = total_;
  // The window holds the last window_.size() bytes of the file; it begins at this offset.
  const std::uint64_t windowStart = total_ - window_.size();

  const FooterSearch search = findFooter(window_.data(), window_.size(), total_);
  if (search.found == FooterSearch::Found::damaged) {
    r.verdict = Integrity::footerDamaged;
    r.footerProblem = search.problem;
  } else if (search.found == FooterSearch::Found::footer) {
    r.footer = search.footer;
    r.dataEnd = search.offset;
    r.dataCrc = crc32Update(crcBefore_, window_.data(),
                            static_cast<std::size_t>(search.offset - windowStart));
    // Any byte changed before the footer shows here first, the header's included.
    if (r.dataCrc != search.footer.dataCrc) r.verdict = Integrity::checksumMismatch;
  }

  r.layout = classicLayout(head_, static_cast<std::size_t>(std::min<std::uint64_t>(headSize_, r.dataEnd)));
  const ClassicLayout& layout = r.layout;
  const bool settled =
      r.verdict == Integrity::footerDamaged || r.verdict == Integrity::checksumMismatch;
  if (layout.header == ClassicLayout::Header::complete) {
    const auto present = static_cast<std::int64_t>(std::min<std::uint64_t>(r.dataEnd, INT64_MAX));
    r.readableSamples = readableSamples(layout, present);
  }
  if (settled) return r;

  switch (layout.header) {
    case ClassicLayout::Header::incomplete:
      r.verdict = Integrity::truncated;
      return r;
    case ClassicLayout::Header::unknownMode:
    case ClassicLayout::Header::badFactor:
      r.verdict = Integrity::notPacked;
      return r;
    case ClassicLayout::Header::complete:
      break;
  }
  const auto expected = static_cast<std::uint64_t>(layout.expectedSize);
  if (r.dataEnd < expected) {
    r.verdict = Integrity::truncated;
  } else if (r.footer) {
    if (r.dataEnd > expected) {
      r.verdict = Integrity::footerDamaged;
      r.footerProblem = FooterProblem::misplaced;
    } else {
      r.verdict = Integrity::checksumOk;
    }
  } else {
    r.verdict = Integrity::noChecksum;
    // What follows the trailer, if it is short enough to be a footer, is in the window.
    const std::uint64_t extra = total_ - expected;
    if (extra > 0 && extra < footer::maxSize &&
        startsLikeFooter(window_.data() + (expected - windowStart), static_cast<std::size_t>(extra))) {
      r.verdict = Integrity::footerDamaged;
      r.footerProblem = FooterProblem::unterminated;
    }
  }
  return r;
}

IntegrityReport checkIntegrity(const std::uint8_t* data, std::size_t size) {
  IntegrityScanner scanner;
  scanner.feed(data, size);
  return scanner.finish();
}

IntegrityReport checkIntegrity(ByteStream& packedUnit) {
  IntegrityScanner scanner;
  std::array<std::uint8_t, 65536> chunk;
  for (;;) {
    const std::size_t got = packedUnit.readUpTo(chunk.data(), chunk.size());
    scanner.feed(chunk.data(), got);
    if (got < chunk.size()) break;
  }
  IntegrityReport r = scanner.finish();
  if (packedUnit.readFailed()) r.verdict = Integrity::readError;
  return r;
}

}  // namespace quillo
