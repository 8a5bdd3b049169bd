/*
 * Checks the footer code in both directions and at the end of a larger file. encodeFooter is held
 * to a fixed byte table, then its output is read back through decodeFooter and findFooter. Footers
 * that encodeFooter would not write, such as those with unknown, short or contradictory fields,
 * come from FooterBuilder, which closes them with a correct CRC and length so that the reader gets
 * as far as the fault under test. decodeFooter is given just the footer's bytes and names the
 * problem, while findFooter starts from a file's last bytes and tells none, footer and damaged
 * apart.
 */
#include "format/footer.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/format/footer_bytes.h"

namespace quillo {
namespace {

using test::FooterBuilder;
using test::putLe;

// The low `bytes` bytes of `value`, lowest first: le(400, 4) is 90 01 00 00.
std::vector<std::uint8_t> le(std::uint64_t value, int bytes) {
  std::vector<std::uint8_t> out;
  putLe(out, value, bytes);
  return out;
}

// The 14-byte value of a source field: four bytes of rate, then five 16-bit numbers in the order
// of the parameters. Nothing is checked here, so tests can build values the reader must refuse.
std::vector<std::uint8_t> sourceValue(std::uint32_t rate, std::uint16_t bits, std::uint16_t encoding,
                                      std::uint16_t channels, std::uint16_t taken,
                                      std::uint16_t flags) {
  std::vector<std::uint8_t> v = le(rate, 4);
  for (std::uint16_t x : {bits, encoding, channels, taken, flags}) putLe(v, x, 2);
  return v;
}

std::optional<PackedFooter> decode(const std::vector<std::uint8_t>& bytes, FooterProblem& problem) {
  return decodeFooter(bytes.data(), bytes.size(), problem);
}

// A footer with each optional field set. WritesTheDocumentedLayout spells out these same values as
// bytes, so a change here needs a new table there, its CRC and perhaps its length included.
PackedFooter everyField() {
  PackedFooter f;
  f.dataCrc = 0x11223344u;
  f.source = SourceFormat{12000, 16, SourceEncoding::pcm, 2, 0, true};
  f.band = KeptBand{656, 765};
  f.sourceName = "night.wav";
  f.sourceTime = SourceTime{1700000000, 123456789};
  return f;
}

// The bytes the README's table gives for this footer, worked out by hand.
TEST(Footer, WritesTheDocumentedLayout) {
  // Each field is a 16-bit tag, a 16-bit length and the value, low byte first. The closing length
  // counts the whole footer, itself and the last magic too: 6 + 8 + 18 + 12 + 13 + 16 + 12 = 85.
  const std::vector<std::uint8_t> expected = {
      'Q', 'L', 'O', 'F', 0x01, 0x00,                                   // magic, version 1
      0x01, 0x00, 0x04, 0x00, 0x44, 0x33, 0x22, 0x11,                   // CRC of the data
      0x02, 0x00, 0x0E, 0x00, 0xE0, 0x2E, 0x00, 0x00, 0x10, 0x00,       // 12000 Hz, 16-bit,
      0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,                   // PCM, 2, mixed, converted
      0x03, 0x00, 0x08, 0x00, 0x90, 0x02, 0x00, 0x00, 0xFD, 0x02, 0x00, 0x00,  // 656 to 765 Hz
      0x04, 0x00, 0x09, 0x00, 'n', 'i', 'g', 'h', 't', '.', 'w', 'a', 'v',
      0x05, 0x00, 0x0C, 0x00, 0x00, 0xF1, 0x53, 0x65, 0x00, 0x00, 0x00, 0x00,  // 1700000000 s
      0x15, 0xCD, 0x5B, 0x07,                                           // 123456789 ns
      0x51, 0xDF, 0x69, 0xA4,                                           // its own CRC-32
      0x55, 0x00, 0x00, 0x00,                                           // 85 bytes
      'Q', 'L', 'O', 'F'};
  // The whole vector is compared, so the order of the fields is fixed as well as their contents.
  EXPECT_EQ(encodeFooter(everyField()), expected);
}

TEST(Footer, EveryFieldComesBackAsWritten) {
  std::vector<PackedFooter> cases;
  cases.push_back(everyField());
  PackedFooter bare;  // the data's CRC alone
  bare.dataCrc = 0xFFFFFFFFu;
  cases.push_back(bare);
  PackedFooter extremes;
  extremes.dataCrc = 0;
  // 64 bits is the most the reader takes, as DamageIsNamed has 65 refused. An encoding number
  // without a name of its own must come back unchanged, and the channel taken may equal the
  // channel count.
  extremes.source = SourceFormat{0xFFFFFFFFu, 64, static_cast<SourceEncoding>(0xFFFF), 0xFFFF, 0xFFFF, false};
  extremes.band = KeptBand{0xFFFFFFFFu, 0xFFFFFFFFu};
  // The longest name that is kept; NamesItCannotHoldAreLeftOut tries one byte more.
  extremes.sourceName = std::string(footer::maxNameSize, 'x');
  // Seconds are signed, so times before the epoch survive, and 999999999 is the last nanosecond
  // count before the reader refuses.
  extremes.sourceTime = SourceTime{std::numeric_limits<std::int64_t>::min(), 999999999};
  cases.push_back(extremes);
  PackedFooter other;
  other.dataCrc = 0x80000000u;
  other.source = SourceFormat{48000, 24, SourceEncoding::flac, 6, 6, true};
  other.sourceName = "\xC3\xA9t\xC3\xA9 2024.flac";  // UTF-8 as the file system gave it
  other.sourceTime = SourceTime{-1, 0};
  cases.push_back(other);
  PackedFooter band;
  // A band whose two ends are equal is valid, even at zero; only a low end above the high one is
  // refused. The data CRC is not set here, yet the footer must still decode, so encodeFooter has
  // to write that field regardless.
  band.band = KeptBand{0, 0};
  cases.push_back(band);

  for (const PackedFooter& f : cases) {
    const std::vector<std::uint8_t> bytes = encodeFooter(f);
    // Starts as a failure, so the check for `none` below passes only if decoding sets it on
    // success.
    FooterProblem problem = FooterProblem::badField;
    const std::optional<PackedFooter> read = decode(bytes, problem);
    ASSERT_TRUE(read) << static_cast<int>(problem);
    EXPECT_EQ(problem, FooterProblem::none);
    EXPECT_EQ(*read, f);
    // Found from the end of a file that holds more before it.
    std::vector<std::uint8_t> file(1000, 0x80);
    file.insert(file.end(), bytes.begin(), bytes.end());
    // The buffer is the whole file here, so the offset found counts from the file's first byte:
    // the 1000 filler bytes.
    const FooterSearch search = findFooter(file.data(), file.size(), file.size());
    ASSERT_EQ(search.found, FooterSearch::Found::footer);
    EXPECT_EQ(search.offset, 1000u);
    EXPECT_EQ(search.footer, f);
  }
}

TEST(Footer, NamesItCannotHoldAreLeftOut) {
  // The name with a NUL is given its length of 5, since the constructor would otherwise stop at
  // the NUL and test plain "nul".
  for (const std::string& name : {std::string(), std::string(footer::maxNameSize + 1, 'a'),
                                  std::string("a/b"), std::string("tab\there"), std::string("nul\0x", 5),
                                  std::string("esc\x1b[2J"), std::string("del\x7f")}) {
    EXPECT_FALSE(isStorableName(name));
    PackedFooter f;
    f.sourceName = name;
    FooterProblem problem;
    // An unstorable name costs only its own field. Writing it anyway would lose the whole footer,
    // because the reader refuses one with such a name as badField.
    const std::optional<PackedFooter> read = decode(encodeFooter(f), problem);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->sourceName);
  }
  EXPECT_TRUE(isStorableName("keyed.WAV"));
  EXPECT_TRUE(isStorableName(".hidden rec (2).flac"));
}

// A later version may add fields, flags and bytes at the end of known fields: this reader
// takes what it knows and counts what it skipped.
TEST(Footer, ReadsANewerVersionWithFieldsItDoesNotKnow) {
  // Flags 0x8001 is the known converted bit plus a high bit this reader does not know. With the
  // six bytes added below, the value is 20 bytes long instead of 14.
  std::vector<std::uint8_t> longSource = sourceValue(12000, 16, 1, 2, 2, 0x8001);
  longSource.insert(longSource.end(), {9, 9, 9, 9, 9, 9});
  const std::vector<std::uint8_t> bytes = FooterBuilder(7)
                                              .field(0x7FFF, {1, 2, 3})
                                              .dataCrc(0xDEADBEEFu)
                                              .field(99, {})
                                              .field(footer::tagSource, longSource)
                                              .field(0xFFFF, std::vector<std::uint8_t>(300, 0x51))
                                              .field(footer::tagBand, le(400, 4))
                                              .finish();
  // The band field above is too short: take it out and try again with a whole one.
  FooterProblem problem;
  // A newer version may lengthen a known field but not shorten it: four bytes of band where eight
  // are needed spoil the whole footer, whatever its version.
  EXPECT_FALSE(decode(bytes, problem));
  EXPECT_EQ(problem, FooterProblem::badField);

  std::vector<std::uint8_t> band = le(400, 4);
  putLe(band, 1200, 4);
  const std::vector<std::uint8_t> good = FooterBuilder(7)
                                             .field(0x7FFF, {1, 2, 3})
                                             .dataCrc(0xDEADBEEFu)
                                             .field(99, {})
                                             .field(footer::tagSource, longSource)
                                             .field(0xFFFF, std::vector<std::uint8_t>(300, 0x51))
                                             .field(footer::tagBand, band)
                                             .finish();
  const std::optional<PackedFooter> read = decode(good, problem);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->version, 7);
  EXPECT_EQ(read->dataCrc, 0xDEADBEEFu);
  // Only the first 14 bytes count, and the unknown flag bit leaves no trace in the result.
  EXPECT_EQ(read->source, (SourceFormat{12000, 16, SourceEncoding::pcm, 2, 2, true}));
  EXPECT_EQ(read->band, (KeptBand{400, 1200}));
  EXPECT_FALSE(read->sourceName);
  EXPECT_FALSE(read->sourceTime);
  // The three are tags 0x7FFF, 99 and 0xFFFF. The empty one counts, while the extra bytes in the
  // source field do not. The first stands before the data CRC, so that field need not lead.
  EXPECT_EQ(read->skippedFields, 3u);
}

TEST(Footer, DamageIsNamed) {
  const std::vector<std::uint8_t> crc = le(1, 4);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    FooterProblem problem;
  };
  // 26 bytes: magic and version at 0 to 5, the data CRC field at 6 to 13, the footer's own CRC at
  // 14, the length at 18 and the closing magic at 22. The offsets passed to `changed` rely on this
  // layout.
  const std::vector<std::uint8_t> good = FooterBuilder().dataCrc(5).finish();
  // Works on a copy, so each case differs from `good` in one byte. The CRC is not worked out
  // again, which is what makes the badChecksum cases fail.
  auto changed = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> b = good;
    b[at] = value;
    return b;
  };
  std::vector<std::uint8_t> noMagic = good;
  // This breaks the footer's own CRC as well, so expecting badStart also fixes the order: the
  // opening magic is checked before the checksum.
  noMagic[0] = 'X';
  // Many cases sit one step past a limit: 13 bytes of source for 14, channel 3 of 2, 1000000000
  // nanoseconds. A second data CRC is refused even when it equals the first. The shortened length
  // leaves the checksum intact, since the footer's own CRC covers only the bytes before it.
  const std::vector<Case> cases = {
      {"version 0", FooterBuilder(0).dataCrc(5).finish(), FooterProblem::badVersion},
      {"no CRC of the data", FooterBuilder().field(99, {1}).finish(), FooterProblem::noDataChecksum},
      {"no fields at all", FooterBuilder().finish(), FooterProblem::noDataChecksum},
      {"two CRCs", FooterBuilder().dataCrc(1).dataCrc(1).finish(), FooterProblem::badField},
      {"CRC too short", FooterBuilder().field(1, {1, 2, 3}).finish(), FooterProblem::badField},
      {"field past the end", FooterBuilder().dataCrc(1).raw({9, 0, 200, 0, 1}).finish(),
       FooterProblem::badField},
      {"field length 65535", FooterBuilder().dataCrc(1).raw({9, 0, 0xFF, 0xFF}).finish(),
       FooterProblem::badField},
      {"three bytes left over", FooterBuilder().dataCrc(1).raw({9, 0, 0}).finish(),
       FooterProblem::badField},
      {"source too short", FooterBuilder().dataCrc(1).field(2, std::vector<std::uint8_t>(13)).finish(),
       FooterProblem::badField},
      {"rate 0", FooterBuilder().dataCrc(1).field(2, sourceValue(0, 16, 1, 1, 0, 0)).finish(),
       FooterProblem::badField},
      {"no channels", FooterBuilder().dataCrc(1).field(2, sourceValue(8000, 8, 1, 0, 0, 0)).finish(),
       FooterProblem::badField},
      {"channel 3 of 2", FooterBuilder().dataCrc(1).field(2, sourceValue(8000, 8, 1, 2, 3, 0)).finish(),
       FooterProblem::badField},
      {"65-bit samples", FooterBuilder().dataCrc(1).field(2, sourceValue(8000, 65, 1, 1, 0, 0)).finish(),
       FooterProblem::badField},
      {"band upside down", FooterBuilder().dataCrc(1).field(3, test::joined(le(800, 4), le(700, 4))).finish(),
       FooterProblem::badField},
      {"a second of nanoseconds",
       FooterBuilder().dataCrc(1).field(5, test::joined(le(0, 8), le(1000000000, 4))).finish(),
       FooterProblem::badField},
      {"a name with a slash", FooterBuilder().dataCrc(1).field(4, {'a', '/', 'b'}).finish(),
       FooterProblem::badField},
      {"an empty name", FooterBuilder().dataCrc(1).field(4, {}).finish(), FooterProblem::badField},
      {"a name with a line end", FooterBuilder().dataCrc(1).field(4, {'a', '\n'}).finish(),
       FooterProblem::badField},
      {"a byte changed", changed(11, good[11] ^ 0x01), FooterProblem::badChecksum},
      {"its own CRC changed", changed(good.size() - 12, good[good.size() - 12] ^ 0x80),
       FooterProblem::badChecksum},
      {"no magic at its start", noMagic, FooterProblem::badStart},
      {"length one less", changed(good.size() - 8, static_cast<std::uint8_t>(good.size() - 1)),
       FooterProblem::badLength},
  };
  for (const Case& c : cases) {
    FooterProblem problem = FooterProblem::none;
    EXPECT_FALSE(decode(c.bytes, problem)) << c.what;
    EXPECT_EQ(problem, c.problem) << c.what;
    // Found at the end of a file, the same footer is damaged, never taken.
    std::vector<std::uint8_t> file(200, 0x80);
    file.insert(file.end(), c.bytes.begin(), c.bytes.end());
    const FooterSearch search = findFooter(file.data(), file.size(), file.size());
    // The closing magic is whole in each case, so the search must report damage and not that there
    // is no footer.
    EXPECT_EQ(search.found, FooterSearch::Found::damaged) << c.what;
  }
}

// Lengths are checked before they are used: a crafted length can make the footer damaged,
// never make the reader look outside the bytes it was given.
TEST(Footer, CraftedLengthsStayInsideTheBytes) {
  const std::vector<std::uint8_t> good = FooterBuilder().dataCrc(5).finish();
  // A footer without fields takes 18 bytes, so 17 is just too short and 18 is long enough but
  // points into the middle of this one. The true length, 26, is left out; 27 reaches one byte
  // before the buffer.
  for (std::uint32_t length : {0u, 7u, 8u, 17u, 18u, static_cast<std::uint32_t>(good.size() + 1), 65536u,
                               65537u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    std::vector<std::uint8_t> file = good;
    // The length is the four bytes ahead of the closing magic, low byte first. The footer's own
    // CRC does not cover it, so it needs no new checksum.
    file[file.size() - 8] = static_cast<std::uint8_t>(length);
    file[file.size() - 7] = static_cast<std::uint8_t>(length >> 8);
    file[file.size() - 6] = static_cast<std::uint8_t>(length >> 16);
    file[file.size() - 5] = static_cast<std::uint8_t>(length >> 24);
    // Exactly the footer's bytes, in a buffer of their own size, so that any read
    // outside them is one the sanitizers see.
    std::vector<std::uint8_t> exact(file.begin(), file.end());
    const FooterSearch search = findFooter(exact.data(), exact.size(), exact.size());
    EXPECT_EQ(search.found, FooterSearch::Found::damaged) << length;
    FooterProblem problem;
    // Here the size comes from the caller and is right, so the reader must compare it with the
    // length stored inside.
    EXPECT_FALSE(decodeFooter(exact.data(), exact.size(), problem)) << length;
  }
  // Files shorter than the length and the magic: no footer, and nothing read past them.
  for (std::size_t size = 0; size < 8; ++size) {
    // Takes the last `size` bytes of a good footer. From 4 up the closing magic is complete but
    // the length is cut, and that still counts as no footer rather than a damaged one.
    std::vector<std::uint8_t> tiny(good.end() - static_cast<std::ptrdiff_t>(size), good.end());
    EXPECT_EQ(findFooter(tiny.data(), tiny.size(), tiny.size()).found, FooterSearch::Found::none);
  }
  // A file that is only the magic and a length of 8.
  std::vector<std::uint8_t> eight = {8, 0, 0, 0, 'Q', 'L', 'O', 'F'};
  // This length agrees with the file's size, so comparing the two cannot catch it; it has to be
  // refused as too small to hold a footer.
  EXPECT_EQ(findFooter(eight.data(), eight.size(), eight.size()).problem, FooterProblem::badLength);
}

}  // namespace
}  // namespace quillo
