#include "format/integrity.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/io_failure.h"
#include "io/memory_file_system.h"
#include "kernels/kernels.h"
#include "tests/format/footer_bytes.h"
#include "tests/support/twiddles.h"
#include "unpack/narrow_band_unpacker.h"
#include "unpack/wide_band_expander.h"

namespace quillo {
namespace {

using test::FooterBuilder;
using test::joined;
using test::narrowClassic;
using test::referenceCrc32;
using test::wideClassic;

IntegrityReport check(const std::vector<std::uint8_t>& bytes) {
  return checkIntegrity(bytes.data(), bytes.size());
}

// A classic part followed by the footer the command line would write for it.
std::vector<std::uint8_t> withFooter(const std::vector<std::uint8_t>& classic) {
  std::vector<std::uint8_t> band;
  test::putLe(band, 656, 4);
  test::putLe(band, 765, 4);
  return joined(classic, FooterBuilder()
                             .dataCrc(referenceCrc32(classic))
                             .field(footer::tagBand, band)
                             .field(footer::tagSourceName, {'k', '.', 'w', 'a', 'v'})
                             .finish());
}

// The sizes the format gives for each mode, from the layout table (narrow band
// 86 + 2 floor(n / K), wide band 73 + floor(n / 2)).
TEST(ClassicLayout, SizesFollowTheHeader) {
  struct Case {
    std::vector<std::uint8_t> file;
    std::int64_t size;
  };
  const std::vector<Case> cases = {
      {narrowClassic(10240, 16), 1366},   {narrowClassic(10241, 16), 1366},
      {narrowClassic(0, 4), 86},          {narrowClassic(1000, 128), 86 + 2 * 7},
      {wideClassic(10240), 5193},         {wideClassic(10241), 5193},
      {wideClassic(7), 76},               {wideClassic(0), 73},
      {wideClassic(100, '3'), 64 + 1 + 34 + 9}, {wideClassic(100, '4'), 64 + 1 + 25 + 9},
  };
  for (const Case& c : cases) {
    const ClassicLayout layout = classicLayout(c.file.data(), c.file.size());
    ASSERT_EQ(layout.header, ClassicLayout::Header::complete);
    EXPECT_EQ(layout.expectedSize, c.size);
    EXPECT_EQ(static_cast<std::int64_t>(c.file.size()), c.size);
    const IntegrityReport r = check(c.file);
    EXPECT_EQ(r.verdict, Integrity::noChecksum);
    EXPECT_EQ(r.readableSamples, layout.sampleCount);
  }
  // A negative count sizes as 0.
  std::vector<std::uint8_t> negative = narrowClassic(0, 8);
  negative[3] = 0x80;
  EXPECT_EQ(classicLayout(negative.data(), negative.size()).expectedSize, 86);
}

TEST(ClassicLayout, HeadersThatAreNotPackedFiles) {
  std::vector<std::uint8_t> mode = narrowClassic(100, 8);
  mode[62] = 'n';
  EXPECT_EQ(check(mode).verdict, Integrity::notPacked);
  std::vector<std::uint8_t> wide = wideClassic(100);
  wide[63] = '5';
  EXPECT_EQ(check(wide).verdict, Integrity::notPacked);
  std::vector<std::uint8_t> zero = narrowClassic(100, 8);
  for (int i = 67; i < 71; ++i) zero[i] = 0;
  EXPECT_EQ(check(zero).verdict, Integrity::notPacked);
  // A factor that makes every pair its own byte count: still sized without overflow.
  std::vector<std::uint8_t> huge = narrowClassic(100, 8);
  for (int i = 0; i < 4; ++i) huge[i] = 0xFF;
  huge[3] = 0x7F;
  for (int i = 67; i < 71; ++i) huge[i] = 0;
  huge[67] = 1;
  const ClassicLayout layout = classicLayout(huge.data(), huge.size());
  EXPECT_EQ(layout.expectedSize, 71 + 2 * (std::int64_t{2147483647} + 1) + 13);
  EXPECT_EQ(check(huge).verdict, Integrity::truncated);
}

// The samples a truncated body rebuilds are what the unpacker writes before it meets the
// end of the file, for every length of the body.
TEST(ClassicLayout, ReadableSamplesAreWhatTheUnpackerWrites) {
  struct Source {
    std::vector<std::uint8_t> file;
  };
  const std::vector<std::vector<std::uint8_t>> files = {
      narrowClassic(300, 16), narrowClassic(257, 4), wideClassic(301), wideClassic(300),
      wideClassic(5), wideClassic(100, '3'), wideClassic(101, '4')};
  for (const auto& file : files) {
    const ClassicLayout layout = classicLayout(file.data(), file.size());
    for (std::size_t cut = static_cast<std::size_t>(layout.headerSize); cut <= file.size(); ++cut) {
      ByteStream packedUnit(makeMemoryDevice(makeMemoryFile(std::vector<std::uint8_t>(
                                file.begin() + layout.headerSize, file.begin() + static_cast<std::ptrdiff_t>(cut)))),
                            "in");
      auto out = makeMemoryFile();
      ByteStream wavUnit(makeMemoryDevice(out), "out");
      try {
        bool ok = false;
        if (layout.packMode == 'N') {
          ok = unpackNarrowBand(packedUnit, wavUnit, layout.sampleCount, 100, layout.factor,
                                testing::builtTwiddles(), plainKernels());
        } else if (layout.factor == 2) {
          ok = expandWideBand(packedUnit, wavUnit, layout.sampleCount, plainKernels());
        } else {
          ok = expandWideBandLinear(packedUnit, wavUnit, layout.sampleCount, layout.factor);
        }
        ASSERT_TRUE(ok);
      } catch (const IoLayerFailure&) {
      }
      ASSERT_TRUE(wavUnit.close());
      EXPECT_EQ(readableSamples(layout, static_cast<std::int64_t>(cut)),
                static_cast<std::int64_t>(out->bytes.size()))
          << char(layout.packMode) << layout.factor << " n " << layout.sampleCount << ", cut at " << cut;
    }
  }
}

TEST(Integrity, AWholeFileWithItsFooterChecks) {
  for (const auto& classic : {narrowClassic(300, 16), wideClassic(301)}) {
    const std::vector<std::uint8_t> file = withFooter(classic);
    const IntegrityReport r = check(file);
    EXPECT_EQ(r.verdict, Integrity::checksumOk);
    EXPECT_EQ(r.dataEnd, classic.size());
    EXPECT_EQ(r.fileSize, file.size());
    EXPECT_EQ(r.dataCrc, referenceCrc32(classic));
    ASSERT_TRUE(r.footer);
    EXPECT_EQ(r.footer->sourceName, "k.wav");
    EXPECT_EQ(r.readableSamples, r.layout.sampleCount);
  }
}

// One byte changed anywhere: before the footer the CRC disagrees, inside it the footer is
// damaged; never a file that checks.
TEST(Integrity, EveryChangedByteIsCaught) {
  for (const auto& classic : {narrowClassic(100, 16), wideClassic(41)}) {
    const std::vector<std::uint8_t> file = withFooter(classic);
    for (std::size_t at = 0; at < file.size(); ++at) {
      for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
        std::vector<std::uint8_t> damaged = file;
        damaged[at] ^= flip;
        const IntegrityReport r = check(damaged);
        const Integrity expected = at < classic.size() ? Integrity::checksumMismatch : Integrity::footerDamaged;
        ASSERT_EQ(r.verdict, expected) << "byte " << at << " ^ " << int(flip);
      }
    }
  }
}

// Cut at every length: shorter than the classic part is truncated (and says where and
// how much is left), exactly the classic part is a file without a checksum, and anything
// longer ends inside the footer.
TEST(Integrity, EveryTruncationIsCaught) {
  for (const auto& classic : {narrowClassic(100, 16), wideClassic(41)}) {
    const std::vector<std::uint8_t> file = withFooter(classic);
    const ClassicLayout layout = classicLayout(classic.data(), classic.size());
    for (std::size_t size = 0; size < file.size(); ++size) {
      const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
      const IntegrityReport r = check(cut);
      EXPECT_EQ(r.fileSize, size);
      if (size < classic.size()) {
        ASSERT_EQ(r.verdict, Integrity::truncated) << size;
        EXPECT_EQ(r.dataEnd, size);
        EXPECT_FALSE(r.footer);
        const std::int64_t readable =
            size < static_cast<std::size_t>(layout.headerSize) ? 0 : readableSamples(layout, static_cast<std::int64_t>(size));
        EXPECT_EQ(r.readableSamples, readable) << size;
        EXPECT_LE(r.readableSamples, layout.sampleCount);
      } else if (size == classic.size()) {
        EXPECT_EQ(r.verdict, Integrity::noChecksum);
        EXPECT_EQ(r.readableSamples, layout.sampleCount);
      } else {
        ASSERT_EQ(r.verdict, Integrity::footerDamaged) << size;
        // The cut that leaves the footer's first magic last reads as a footer whose
        // length is the trailer's bytes.
        EXPECT_EQ(r.footerProblem, size == classic.size() + 4 ? FooterProblem::badLength
                                                              : FooterProblem::unterminated)
            << size;
      }
    }
  }
}

TEST(Integrity, WhatFollowsTheTrailer) {
  const std::vector<std::uint8_t> classic = narrowClassic(100, 16);
  // Bytes another program left there, not a footer: the file is classic.
  EXPECT_EQ(check(joined(classic, {1, 2, 3, 4, 5})).verdict, Integrity::noChecksum);
  EXPECT_EQ(check(joined(classic, {'Q', 'L', 'X'})).verdict, Integrity::noChecksum);
  // The start of a footer without its end.
  EXPECT_EQ(check(joined(classic, {'Q', 'L'})).verdict, Integrity::footerDamaged);
  // A whole footer, but not right after the trailer.
  std::vector<std::uint8_t> spaced = joined(classic, {0x80});
  spaced = joined(spaced, FooterBuilder().dataCrc(referenceCrc32(spaced)).finish());
  IntegrityReport r = check(spaced);
  EXPECT_EQ(r.verdict, Integrity::footerDamaged);
  EXPECT_EQ(r.footerProblem, FooterProblem::misplaced);
  // A whole footer whose CRC holds, after a classic part shorter than its header says.
  std::vector<std::uint8_t> shortPart(classic.begin(), classic.end() - 20);
  r = check(joined(shortPart, FooterBuilder().dataCrc(referenceCrc32(shortPart)).finish()));
  EXPECT_EQ(r.verdict, Integrity::truncated);
  EXPECT_EQ(r.dataEnd, shortPart.size());
  ASSERT_TRUE(r.footer);
  // Nothing at all.
  r = checkIntegrity(nullptr, 0);
  EXPECT_EQ(r.verdict, Integrity::truncated);
  EXPECT_EQ(r.fileSize, 0u);
  // A footer and nothing before it.
  r = check(FooterBuilder().dataCrc(0).finish());
  EXPECT_EQ(r.verdict, Integrity::truncated);
  EXPECT_EQ(r.dataEnd, 0u);
  // A newer footer with fields this reader does not know checks all the same.
  r = check(joined(classic, FooterBuilder(3).field(77, {1, 2}).dataCrc(referenceCrc32(classic)).finish()));
  EXPECT_EQ(r.verdict, Integrity::checksumOk);
  EXPECT_EQ(r.footer->version, 3);
}

// A file far longer than the window the scanner keeps, fed in pieces of many sizes.
TEST(Integrity, LongFilesInAnyPieces) {
  const std::vector<std::uint8_t> classic = wideClassic(2 * 400000 + 1);
  const std::vector<std::uint8_t> file = withFooter(classic);
  for (std::size_t piece : {std::size_t{1}, std::size_t{4093}, std::size_t{65536},
                            std::size_t{131073}, file.size()}) {
    IntegrityScanner scanner;
    for (std::size_t at = 0; at < file.size(); at += piece) {
      scanner.feed(file.data() + at, std::min(piece, file.size() - at));
    }
    const IntegrityReport r = scanner.finish();
    EXPECT_EQ(r.verdict, Integrity::checksumOk) << piece;
    EXPECT_EQ(r.dataCrc, referenceCrc32(classic)) << piece;
  }
  std::vector<std::uint8_t> early = file;
  early[1000] ^= 0x10;
  EXPECT_EQ(check(early).verdict, Integrity::checksumMismatch);
  std::vector<std::uint8_t> late = file;
  late[classic.size() - 1] ^= 0x10;
  EXPECT_EQ(check(late).verdict, Integrity::checksumMismatch);
  const std::vector<std::uint8_t> cut(file.begin(), file.begin() + 300000);
  const IntegrityReport r = check(cut);
  EXPECT_EQ(r.verdict, Integrity::truncated);
  EXPECT_EQ(r.readableSamples, 2 * (300000 - 64 - 3));
}

TEST(Integrity, ReadsAStreamAndReportsItsReadErrors) {
  const std::vector<std::uint8_t> file = withFooter(narrowClassic(5000, 8));
  ByteStream whole(makeMemoryDevice(makeMemoryFile(file)), "whole");
  EXPECT_EQ(checkIntegrity(whole).verdict, Integrity::checksumOk);
  ByteStream failing(makeMemoryDevice(makeMemoryFile(file, -1, 700)), "failing");
  EXPECT_EQ(checkIntegrity(failing).verdict, Integrity::readError);
}

}  // namespace
}  // namespace quillo
