// The real binary in a fresh folder: banner, naming and probing.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/program_runner.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::bannerText;
using testing::Bytes;
using testing::runQuillo;
using testing::TempFolder;

// Printed between the banner and the probe's result, so its presence shows that the reply was
// accepted as a name.
const std::string kAfterReply = " \r\n";
const std::string kNotFound = "Could not find .WAV or .QLO file\r\nNothing to do\r\n";
const std::string kBoth = "File already present as .WAV and as .QLO\r\nNothing to do\r\n";

TEST(DriverEndToEnd, BannerPromptAndNeitherFile) {
  TempFolder folder;
  auto result = runQuillo(folder.path(), "TEST\n");
  EXPECT_EQ(result.out, bannerText() + kAfterReply + kNotFound);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  // Looking for the two names must not create either of them.
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

// A typed NUL cannot be part of a file name: the name is not cut there, it finds nothing.
TEST(DriverEndToEnd, NameHoldingANulFindsNothing) {
  TempFolder folder;
  // These are the names a reply cut at the NUL would lead to: finding keyed.WAV would start a
  // packing run instead of the expected message.
  folder.write("keyed", Bytes{1, 2, 3});
  folder.write("keyed.WAV", Bytes{4, 5, 6});
  // The explicit length of 9 covers five letters, the NUL, two more letters and the line end;
  // without it the string would stop at the NUL and the test would send plain "keyed".
  auto result = runQuillo(folder.path(), std::string("keyed\0zz\n", 9));
  EXPECT_EQ(result.out, bannerText() + kAfterReply + kNotFound);
  EXPECT_EQ(result.status, 0);
}

// Each reply names a pair; with both files of the pair present the run refuses, and
// with only a decoy of another name present it finds nothing.
TEST(DriverEndToEnd, RepliesNameTheExpectedPair) {
  struct Case {
    std::string reply;
    std::string stem;
  };
  // The first dot or blank ends the stem even inside a folder part, so RADIO.DIR/REC leads to
  // RADIO.WAV beside the program and needs no folder. The 78 letters are the longest stem, since
  // the blank that ends it must fall within the first 79 characters.
  const Case cases[] = {
      {"TEST", "TEST"},          {"TEST.WAV", "TEST"},   {"TEST.QLO", "TEST"},
      {"TEST.XYZ", "TEST"},      {"TEST.WAVE", "TEST"},  {"MY FILE.WAV", "MY"},
      {"rec", "rec"},            {"", ""},               {" TEST", ""},
      {"RADIO.DIR/REC", "RADIO"}, {std::string(75, 'n') + ".WAV", std::string(75, 'n')},
      {std::string(78, 'm'), std::string(78, 'm')},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    Bytes wav{1, 2, 3};
    Bytes qlo{4, 5, 6};
    folder.write(c.stem + ".WAV", wav);
    folder.write(c.stem + ".QLO", qlo);
    folder.write(c.stem + "X.WAV", wav);
    auto result = runQuillo(folder.path(), c.reply + "\n");
    // This refusal needs both files to be found, so it proves that both names were built from the
    // expected stem; one wrong name would give another ending.
    EXPECT_EQ(result.out, bannerText() + kAfterReply + kBoth) << '"' << c.reply << '"';
    EXPECT_EQ(folder.read(c.stem + ".WAV"), wav);
    EXPECT_EQ(folder.read(c.stem + ".QLO"), qlo);
  }
}

// An empty line still counts as a name: its stem is a bare dot, so .WAV and .QLO are looked for,
// and the fresh folder has neither.
TEST(DriverEndToEnd, EmptyReplyNamesDotWav) {
  TempFolder folder;
  auto result = runQuillo(folder.path(), "\n");
  EXPECT_EQ(result.out, bannerText() + kAfterReply + kNotFound);
}

TEST(DriverEndToEnd, SeventyNineCharactersWithoutDotOrBlank) {
  TempFolder folder;
  // The dot is character 80, just past the 79 that are scanned, so it cannot end the stem.
  auto result = runQuillo(folder.path(), std::string(79, 'Z') + ".WAV\n");
  EXPECT_EQ(result.out, bannerText() + "ILLEGAL FILE NAME\r\nStop - Program terminated.\r\n");
  EXPECT_EQ(result.status, 0);
}

TEST(DriverEndToEnd, ReadOnlyFilesAreFound) {
  TempFolder folder;
  folder.write("RO.WAV", Bytes{1});
  folder.write("RO.QLO", Bytes{2});
  // Taking away write permission must not hide a file from the probe, or the run would miss half
  // of the pair.
  fs::permissions(folder / "RO.WAV", fs::perms::owner_read);
  fs::permissions(folder / "RO.QLO", fs::perms::owner_read);
  auto result = runQuillo(folder.path(), "RO\n");
  EXPECT_EQ(result.out, bannerText() + kAfterReply + kBoth);
}

TEST(DriverEndToEnd, StandardInputAtItsEnd) {
  TempFolder folder;
  // With no line to read, the run fails with status 1, whereas the refusals above end with 0.
  auto result = runQuillo(folder.path(), "");
  EXPECT_EQ(result.out, bannerText());
  EXPECT_EQ(result.err, "quillo: end of input while reading the file name\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace quillo
