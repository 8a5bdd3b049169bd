// The pack driver in process: header fields, mode choice, trailer, and every way out,
// with the whole console output and the whole packed file compared.
#include "driver/pack_driver.h"

#include <algorithm>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "io/io_failure.h"
#include "io/memory_file_system.h"
#include "tests/pack/pack_models.h"
#include "tests/support/kernel_params.h"

namespace quillo {
namespace {

using testing::appendInt32;
using testing::Bytes;
using testing::makeRecording;
using testing::noiseBytes;
using testing::prefix;

// A run just after a survey: the source open and read to its end, sampleCount counted,
// the table built.
struct PackRig {
  // keys and screen must stay above console, and console and files above run: members are
  // initialised in declaration order, and the later ones are built from the earlier ones.
  std::istringstream keys;
  std::ostringstream screen;
  Console console{keys, screen};
  MemoryFileSystem files;
  Run run{console, files, testing::testKernels()};
  std::string stem;

  // The recording must hold at least wavHeaderSize bytes, or sampleCount turns negative. stemName
  // has no dot; the run's fileStem gets one added.
  explicit PackRig(const Bytes& wav, const std::string& stemName = "REC") : stem(stemName) {
    files.add(stem + ".WAV", wav);
    run.fileStem = stem + ".";
    run.wavUnit = ByteStream(files.openExisting(run.wavName()), run.wavName());
    run.wavOpenFlag = openedByProbe;
    // Reads the source to its end, so a test passes only if the driver itself goes back to the
    // samples before packing.
    for (std::uint8_t b = 0; run.wavUnit.readByte(b);) {
    }
    run.sampleCount = static_cast<std::int32_t>(wav.size()) - wavHeaderSize;
  }

  // Sets only the two passband bins, which is how the tests steer the choice between narrow band,
  // wide band and refusal. The exit status is 0 even for refusals and full disks, so the tests
  // tell outcomes apart by screen text and file bytes.
  int pack(std::int32_t low, std::int32_t high) {
    SurveyResult survey;
    survey.passbandLowBin = low;
    survey.passbandHighBin = high;
    return packDriver(run, survey).exitStatus;
  }

  // Null when no packed file exists. packedBytes() gives empty bytes both then and for a file of
  // length 0, so tests that need "never created" compare this pointer.
  const MemoryFile* packed() { return files.find(stem + ".QLO"); }
  Bytes packedBytes() { return packed() ? packed()->bytes : Bytes{}; }
  Bytes source() { return files.find(stem + ".WAV")->bytes; }
};

// sampleCount, the source's own 58 header bytes, packMode.
Bytes commonPart(const Bytes& wav, char mode) {
  // Fills all 63 bytes with the mode character; the two copies then overwrite bytes 0 to 61, which
  // leaves the mode only at offset 62.
  Bytes file(packed::packModeOffset + 1, static_cast<std::uint8_t>(mode));
  const auto count = encodeInt32(static_cast<std::int32_t>(wav.size()) - wavHeaderSize);
  std::copy(count.begin(), count.end(), file.begin());
  std::copy(wav.begin(), wav.begin() + wavHeaderSize, file.begin() + packed::wavHeaderOffset);
  return file;
}

// After the common 63 bytes come centerBin at 63 and k at 67, so the pairs start at offset 71. The
// body model supplies the pairs and their tail; the zero trailer follows.
Bytes narrowFile(const Bytes& wav, std::int32_t centerBin, std::int32_t k) {
  const Bytes samples(wav.begin() + wavHeaderSize, wav.end());
  Bytes file = commonPart(wav, 'N');
  appendInt32(file, centerBin);
  appendInt32(file, k);
  const Bytes body =
      testing::narrowBodyModel(samples, static_cast<std::int32_t>(samples.size()), centerBin, k);
  file.insert(file.end(), body.begin(), body.end());
  file.insert(file.end(), packed::trailerSize, packed::zeroByte);
  return file;
}

// Wide files carry no centerBin or k, only the character '2' at offset 63, so the body starts at
// 64.
Bytes wideFile(const Bytes& wav) {
  const Bytes samples(wav.begin() + wavHeaderSize, wav.end());
  Bytes file = commonPart(wav, 'W');
  file.push_back('2');
  const Bytes body = testing::wideBodyModel(samples, static_cast<std::int32_t>(samples.size()));
  file.insert(file.end(), body.begin(), body.end());
  file.insert(file.end(), packed::trailerSize, packed::zeroByte);
  return file;
}

const std::string kWriteError = "File write error\r\nFatal Error, NO DISK SPACE?? Processing Aborted\r\n";
const std::string kDiskFull = " Could not write to disk - disk full ?\r\nStop - Program terminated.\r\n";
const std::string kNarrow4 = "Narrow band signal\r\nCompressing factor   4\r\n";
const std::string kReduce2 = "Reduce size by a factor of   2\r\n";
// Joined from kReduce2, which must stay defined above: strings at namespace scope are initialised
// in the order they stand in the file. The driver announces the refused factor first, then factor
// 2 as for a direct choice.
const std::string kFallback3 =
    "Reduce size by a factor of   3\r\n"
    " ROUTINE FOR PACK FACTOR 3 NOT IMPLEMENTED\r\n"
    " USING PACK FACTOR=2\r\n" + kReduce2;
const std::string kFallback4 =
    "Reduce size by a factor of   4\r\n"
    " ROUTINE FOR PACK FACTOR 4 NOT IMPLEMENTED\r\n"
    " USING PACK FACTOR=2\r\n" + kReduce2;

TEST(PackDriver, PacksWholeFiles) {
  struct Case {
    std::int32_t n;
    std::int32_t low;
    std::int32_t high;
    std::string console;
    std::int32_t centerBin;  // 0: wide band
    std::int32_t k;
  };
  // The first and fourth rows sit on either side of the mode limit: 256 - 128 = 128 bins is still
  // narrow, 256 - 127 = 129 is wide. The centre is the truncated mean, so 100 and 101 give 100.
  const Case cases[] = {
      {10240, 128, 256, kNarrow4, 192, 4},
      {10241, 100, 110, "Narrow band signal\r\nCompressing factor  32\r\n", 105, 32},
      {12345, 100, 101, "Narrow band signal\r\nCompressing factor 128\r\n", 100, 128},
      {10240, 127, 256, kReduce2, 0, 0},
      {10241, 50, 160, kFallback3, 0, 0},
      {10242, 30, 73, kFallback4, 0, 0},  // wideFactor 7 takes the factor-4 entry
  };
  for (const Case& c : cases) {
    const Bytes wav = makeRecording(noiseBytes(c.n, static_cast<std::uint32_t>(c.high)));
    PackRig rig(wav);
    ASSERT_EQ(rig.pack(c.low, c.high), 0);
    EXPECT_EQ(rig.screen.str(), c.console + "Packing complete\r\n");
    const Bytes expected = c.centerBin != 0 ? narrowFile(wav, c.centerBin, c.k) : wideFile(wav);
    // Narrow: 71 bytes of fields, 2 * (n / k + 1) of pairs, 4 of tail and 9 of trailer, hence 86 +
    // 2 * (n / k). Wide: 64 + n / 2 + 9, where an odd last sample adds no byte: 10241 gives 5193,
    // the same as 10240.
    const std::size_t size = c.centerBin != 0 ? 86 + 2 * (c.n / c.k) : 73 + c.n / 2;
    EXPECT_EQ(expected.size(), size);
    EXPECT_EQ(rig.packedBytes(), expected) << c.low << " ... " << c.high;
    EXPECT_EQ(rig.run.packedOpenFlag, createdByRun);
    EXPECT_FALSE(rig.run.packedUnit.isOpen());
    EXPECT_FALSE(rig.run.wavUnit.isOpen());
    EXPECT_EQ(rig.source(), wav);

    // Nothing in the file depends on the name or on the moment.
    PackRig again(wav, "other");
    ASSERT_EQ(again.pack(c.low, c.high), 0);
    EXPECT_EQ(again.packedBytes(), expected);
  }
}

TEST(PackDriver, HeaderFieldsAreLittleEndian) {
  // 0x012345 samples give the count three different nonzero bytes, so a wrong byte order can't
  // pass unnoticed.
  const Bytes wav = makeRecording(Bytes(0x012345, 128));
  PackRig rig(wav);
  ASSERT_EQ(rig.pack(128, 256), 0);
  const Bytes file = rig.packedBytes();
  // Must be an ASSERT: the iterators below would run past the end of a shorter file.
  ASSERT_GE(file.size(), 71u);
  EXPECT_EQ(prefix(file, 4), (Bytes{0x45, 0x23, 0x01, 0x00}));
  EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 62), prefix(wav, 58));
  EXPECT_EQ(Bytes(file.begin() + 62, file.begin() + 71),
            (Bytes{'N', 192, 0, 0, 0, 4, 0, 0, 0}));
}

TEST(PackDriver, RefusesBandsAbove2000Hz) {
  const Bytes wav = makeRecording(noiseBytes(10240, 1));
  PackRig rig(wav);
  // The upper edge decides, not the width: this band spans only 57 bins, while 127 to 256 is
  // accepted elsewhere with 129.
  ASSERT_EQ(rig.pack(200, 257), 0);
  EXPECT_EQ(rig.screen.str(), "Bandwidth too large for compressing\r\nNothing to do\r\n");
  EXPECT_EQ(rig.packed(), nullptr);
  EXPECT_EQ(rig.source(), wav);
}

TEST(PackDriver, CannotCreateThePackedFile) {
  const Bytes wav = makeRecording(noiseBytes(10240, 2));
  const std::string lines =
      "Could not create .QLO file\r\nFatal Error, NO DISK SPACE?? Processing Aborted\r\n";
  {
    PackRig rig(wav);
    rig.files.add("REC.QLO", Bytes{1, 2, 3});
    ASSERT_EQ(rig.pack(128, 256), 0);
    EXPECT_EQ(rig.screen.str(), lines);
    EXPECT_EQ(rig.packedBytes(), (Bytes{1, 2, 3})) << "an existing file is never reused";
    EXPECT_EQ(rig.run.packedOpenFlag, notOpen);
  }
  {
    PackRig rig(wav);
    // Set only after the rig has added and opened the source, so creating the packed file is the
    // step that fails.
    rig.files.setReadOnly(true);
    ASSERT_EQ(rig.pack(128, 256), 0);
    EXPECT_EQ(rig.screen.str(), lines);
    EXPECT_EQ(rig.packed(), nullptr);
    EXPECT_EQ(rig.source(), wav);
  }
}

// A full disk at each point of the file: a header field or the trailer ends the run with
// the driver's lines, the body with the disk-full stop; what was written stays.
TEST(PackDriver, FullDiskLeavesThePartialFile) {
  const std::int32_t n = 10240;
  const Bytes wav = makeRecording(noiseBytes(n, 5));
  const Bytes narrow = narrowFile(wav, 192, 4);  // 5206 bytes
  const Bytes wide = wideFile(wav);              // 5193 bytes
  struct Case {
    bool narrowBand;
    std::int64_t limit;
    std::string console;
  };
  // A limit is the number of bytes that fit, so the byte at that offset is the first to fail.
  // Limit 68 leaves one byte of packFactor written, and the factor line is missing because it is
  // printed only once that field is out. The narrow body ends at 71 + 2 * 2561 + 4 = 5197 and the
  // wide one at 64 + 5120 = 5184, where the message changes from the disk-full stop to the
  // driver's own lines.
  const Case cases[] = {
      {true, 0, kWriteError},                                   // sampleCount
      {true, 3, kWriteError},
      {true, 30, kWriteError},                                  // the WavHeader
      {true, 62, kWriteError},                                  // packMode
      {true, 63, "Narrow band signal\r\n" + kWriteError},       // centerBin
      {true, 68, "Narrow band signal\r\n" + kWriteError},       // packFactor
      {true, 71, kNarrow4 + kDiskFull},                         // the first pair
      {true, 3000, kNarrow4 + kDiskFull},
      {true, 5196, kNarrow4 + kDiskFull},                       // the tail
      {true, 5197, kNarrow4 + kWriteError},                     // the trailer
      {true, 5205, kNarrow4 + kWriteError},
      {false, 62, kWriteError},
      {false, 63, kReduce2 + kDiskFull},                        // the factor character
      {false, 2000, kReduce2 + kDiskFull},
      {false, 5184, kReduce2 + kWriteError},
      {false, 5192, kReduce2 + kWriteError},
  };
  for (const Case& c : cases) {
    PackRig rig(wav);
    // Comes after the rig has added the source, so the limit falls on the packed file that the
    // driver creates.
    rig.files.setCreateLimit(c.limit);
    // Moving the lower edge by one bin switches the mode.
    ASSERT_EQ(rig.pack(c.narrowBand ? 128 : 127, 256), 0) << c.limit;
    EXPECT_EQ(rig.screen.str(), c.console) << c.limit;
    const Bytes& full = c.narrowBand ? narrow : wide;
    EXPECT_EQ(rig.packedBytes(), prefix(full, static_cast<std::size_t>(c.limit))) << c.limit;
    EXPECT_EQ(rig.source(), wav);
    EXPECT_FALSE(rig.run.packedUnit.isOpen());
    EXPECT_FALSE(rig.run.wavUnit.isOpen());
  }
}

// The source came up shorter on the second pass than the survey counted.
TEST(PackDriver, ShrunkenSourceIsAnUncheckedReadFailure) {
  for (std::int32_t low : {128, 60}) {  // narrow band, wide band
    PackRig rig(makeRecording(noiseBytes(10240, 6)));
    // Claims 10241 samples where the file holds 10240, so the last read hits the end of the file.
    // The failure passes out of packDriver as an exception, with no exit status returned.
    rig.run.sampleCount += 1;
    EXPECT_THROW(rig.pack(low, 256), IoLayerFailure) << low;
  }
}

}  // namespace
}  // namespace quillo
