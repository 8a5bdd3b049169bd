// Whole runs in memory: the naming and probing ways of the driver.
#include <gtest/gtest.h>

#include "tests/support/program_runner.h"

namespace quillo {
namespace {

using testing::bannerText;
using testing::Bytes;
using testing::runInMemory;

// Follows the banner once a name is accepted; a run that stops at an illegal name or at the end of
// input prints the banner without it.
const std::string kAfterReply = " \r\n";

TEST(Program, NeitherFilePresent) {
  MemoryFileSystem files;
  auto result = runInMemory(files, "TEST\n");
  EXPECT_EQ(result.out, bannerText() + kAfterReply +
                            "Could not find .WAV or .QLO file\r\nNothing to do\r\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(files.exists("TEST.WAV"));
}

TEST(Program, BothFilesPresentChangesNeither) {
  MemoryFileSystem files;
  // Both contents are shorter than a 58-byte header, yet the run must refuse because both names
  // exist, before size matters.
  files.add("TEST.WAV", Bytes{1, 2, 3});
  files.add("TEST.QLO", Bytes{4, 5});
  auto result = runInMemory(files, "TEST.QLO\n");
  EXPECT_EQ(result.out, bannerText() + kAfterReply +
                            "File already present as .WAV and as .QLO\r\nNothing to do\r\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(files.find("TEST.WAV")->bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(files.find("TEST.QLO")->bytes, (Bytes{4, 5}));
}

TEST(Program, NameWithoutDotOrBlankStops) {
  MemoryFileSystem files;
  // The letters fill the whole scanned range, so no stem is found; the run stops there, still with
  // status 0.
  auto result = runInMemory(files, std::string(79, 'A') + "\n");
  EXPECT_EQ(result.out, bannerText() + "ILLEGAL FILE NAME\r\nStop - Program terminated.\r\n");
  EXPECT_EQ(result.status, 0);
}

TEST(Program, InputEndingBeforeTheNameIsAnIoFailure) {
  MemoryFileSystem files;
  // Not even a line end is given, which differs from an empty reply: the message goes to the error
  // stream and the status is 1.
  auto result = runInMemory(files, "");
  EXPECT_EQ(result.out, bannerText());
  EXPECT_EQ(result.err, "quillo: end of input while reading the file name\n");
  EXPECT_EQ(result.status, 1);
}

TEST(Program, HeaderShorterThan58BytesIsTooSmall) {
  MemoryFileSystem files;
  // One byte short of the header. No .QLO may be left behind, or the next run would refuse the
  // pair.
  files.add("TEST.WAV", Bytes(57, 128));
  auto result = runInMemory(files, "TEST\n");
  EXPECT_EQ(result.out, bannerText() + kAfterReply +
                            "File too small for compressing\r\nNothing to do\r\n");
  EXPECT_FALSE(files.exists("TEST.QLO"));
}

}  // namespace
}  // namespace quillo
