// Faults met by the real binary: full disks at each kind of write, names that cannot be
// created, consoles that have gone away, and input that ends early. The source file
// must come through every one of them unchanged, and what was written stays.
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/program_runner.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::makeRecording;
using testing::RunOptions;
using testing::runQuillo;
using testing::TempFolder;

const std::string kWriteError = "File write error\r\nFatal Error, NO DISK SPACE?? Processing Aborted\r\n";
const std::string kDiskFull = " Could not write to disk - disk full ?\r\nStop - Program terminated.\r\n";
const std::string kCreatePacked = "Could not create .QLO file\r\nFatal Error, NO DISK SPACE?? Processing Aborted\r\n";
const std::string kCreateWav = "Could not create .WAV file\r\nFatal Error, NO DISK SPACE?? Processing Aborted\r\n";
const std::string kWriteWav = "Could not write to WAV file\r\nFatal Error, NO DISK SPACE?? Processing Aborted\r\n";

// A keyed 1000 Hz tone: packs narrow band with factor 128 into a file of 86 + 2 * 160 bytes.
Bytes narrowRecording() {
  return makeRecording(testing::synthesize(20480, [](std::int32_t j) {
    return 100.0 * std::cos(2.0 * 3.141592653589793 * j / 8.0);
  }));
}

struct Packed {
  Bytes qlo;
  std::string out;
};

// A normal packing run, for the bytes a faulty run is compared with.
Packed packNormally(const Bytes& wav) {
  TempFolder folder;
  folder.write("REC.WAV", wav);
  auto result = runQuillo(folder.path(), "REC\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out.ends_with("Packing complete\r\n")) << result.out;
  return {folder.read("REC.QLO"), result.out};
}

TEST(Faults, FullDiskWhilePacking) {
  const Bytes wav = narrowRecording();
  const Packed normal = packNormally(wav);
  const auto size = static_cast<std::int64_t>(normal.qlo.size());
  const std::string before = normal.out.substr(0, normal.out.size() - std::string("Packing complete\r\n").size());
  struct Case {
    const char* where;
    std::int64_t limit;
    std::string ending;
  };
  const Case cases[] = {
      {"in the sample count", 2, kWriteError},
      {"in the header copy", 30, kWriteError},
      {"in the body", 100, kDiskFull},
      {"at the trailer", size - 4, kWriteError},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.write("REC.WAV", wav);
    RunOptions options;
    options.fileSizeLimit = c.limit;
    auto result = runQuillo(folder.path(), "REC\n", options);
    EXPECT_EQ(result.status, 0) << c.where;
    EXPECT_TRUE(result.out.ends_with(c.ending)) << c.where << "\n" << result.out;
    EXPECT_EQ(folder.read("REC.WAV"), wav) << c.where;
    // What reached the disk is the start of the complete file, and it stays.
    Bytes partial = folder.read("REC.QLO");
    EXPECT_EQ(static_cast<std::int64_t>(partial.size()), c.limit) << c.where;
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), normal.qlo.begin())) << c.where;
    // The next run with the same name refuses rather than overwriting it.
    auto again = runQuillo(folder.path(), "REC\n");
    EXPECT_TRUE(again.out.ends_with("File already present as .WAV and as .QLO\r\nNothing to do\r\n"));
  }
  // Failures end the lines printed so far with their own two lines and nothing else.
  TempFolder folder;
  folder.write("REC.WAV", wav);
  RunOptions options;
  options.fileSizeLimit = size - 4;
  EXPECT_EQ(runQuillo(folder.path(), "REC\n", options).out, before + kWriteError);
}

TEST(Faults, FullDiskWhileUnpacking) {
  const Packed normal = packNormally(narrowRecording());
  struct Case {
    const char* where;
    std::int64_t limit;
    std::string ending;
  };
  const Case cases[] = {
      {"in the header", 20, kWriteWav},
      {"in the samples", 58 + 1000, kDiskFull},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.write("REC.QLO", normal.qlo);
    RunOptions options;
    options.fileSizeLimit = c.limit;
    auto result = runQuillo(folder.path(), "REC\n\n", options);
    EXPECT_EQ(result.status, 0) << c.where;
    EXPECT_TRUE(result.out.ends_with(c.ending)) << c.where << "\n" << result.out;
    EXPECT_EQ(folder.read("REC.QLO"), normal.qlo);
    EXPECT_EQ(static_cast<std::int64_t>(folder.read("REC.WAV").size()), c.limit) << c.where;
  }
}

TEST(Faults, ResultNamesThatCannotBeCreatedAreNeverFollowedOrReused) {
  const Bytes wav = narrowRecording();
  const Packed normal = packNormally(wav);
  // A folder or a dangling link under the result's name: the probe does not count it
  // as a file, and creation must neither replace nor follow it.
  for (bool link : {false, true}) {
    TempFolder folder;
    folder.write("REC.WAV", wav);
    if (link) {
      fs::create_symlink(folder / "elsewhere.bin", folder / "REC.QLO");
    } else {
      fs::create_directory(folder / "REC.QLO");
    }
    auto result = runQuillo(folder.path(), "REC\n");
    EXPECT_TRUE(result.out.ends_with(kCreatePacked)) << result.out;
    EXPECT_FALSE(folder.exists("elsewhere.bin"));
    EXPECT_EQ(folder.read("REC.WAV"), wav);
  }
  for (bool link : {false, true}) {
    TempFolder folder;
    folder.write("REC.QLO", normal.qlo);
    if (link) {
      fs::create_symlink(folder / "elsewhere.bin", folder / "REC.WAV");
    } else {
      fs::create_directory(folder / "REC.WAV");
    }
    auto result = runQuillo(folder.path(), "REC\n");
    EXPECT_TRUE(result.out.ends_with(kCreateWav)) << result.out;
    EXPECT_FALSE(folder.exists("elsewhere.bin"));
  }
}

TEST(Faults, FolderWithoutWritePermission) {
  const Bytes wav = narrowRecording();
  TempFolder folder;
  folder.write("REC.WAV", wav);
  // Readable by everyone, writable by no one; run as nobody when the tests run as root.
  fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  RunOptions options;
  options.unprivileged = true;
  auto result = runQuillo(folder.path(), "REC\n", options);
  EXPECT_TRUE(result.out.ends_with(kCreatePacked)) << result.out;
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(folder.exists("REC.QLO"));
}

TEST(Faults, ReadOnlySourcesArePackedAndUnpacked) {
  const Bytes wav = narrowRecording();
  const Packed normal = packNormally(wav);
  TempFolder folder;
  folder.write("REC.WAV", wav);
  fs::permissions(folder / "REC.WAV", fs::perms::owner_read);
  EXPECT_EQ(runQuillo(folder.path(), "REC\n").out, normal.out);
  EXPECT_EQ(folder.read("REC.QLO"), normal.qlo);

  TempFolder other;
  other.write("REC.QLO", normal.qlo);
  fs::permissions(other / "REC.QLO", fs::perms::owner_read);
  auto result = runQuillo(other.path(), "REC\n\n");
  EXPECT_TRUE(result.out.ends_with("Unpacking complete\r\n")) << result.out;
  EXPECT_EQ(other.read("REC.WAV").size(), wav.size());
}

TEST(Faults, AConsoleThatHasGoneAwayDoesNotStopTheFiles) {
  const Bytes wav = narrowRecording();
  const Packed normal = packNormally(wav);
  for (int way = 0; way < 2; ++way) {
    RunOptions options;
    (way == 0 ? options.closedStdout : options.brokenPipe) = true;
    TempFolder folder;
    folder.write("REC.WAV", wav);
    auto packed = runQuillo(folder.path(), "REC\n", options);
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(folder.read("REC.QLO"), normal.qlo);

    TempFolder other;
    other.write("REC.QLO", normal.qlo);
    auto unpacked = runQuillo(other.path(), "REC\n\n", options);
    EXPECT_EQ(unpacked.status, 0);
    EXPECT_EQ(other.read("REC.WAV").size(), wav.size());
  }
}

TEST(Faults, InputEndingBeforeTheFrequencyShift) {
  const Packed normal = packNormally(narrowRecording());
  TempFolder folder;
  folder.write("REC.QLO", normal.qlo);
  auto result = runQuillo(folder.path(), "REC\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.ends_with("Enter frequency shift. 0 or ENTER for original signal\r\n"))
      << result.out;
  EXPECT_EQ(result.err, "quillo: end of input while reading the frequency shift\n");
  // The result file holds the copied header and nothing claimed beyond it.
  EXPECT_EQ(folder.read("REC.WAV").size(), 58u);
}

}  // namespace
}  // namespace quillo
