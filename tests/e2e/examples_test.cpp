// The shipped example recordings are what their generator writes, and each does what
// the README says of it.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/program_runner.h"

namespace quillo {
namespace {

using testing::runBuiltProgram;
using testing::runQuillo;
using testing::TempFolder;

TEST(Examples, ShippedRecordingsAreWhatTheGeneratorWrites) {
  TempFolder folder;
  // The generator writes into its working folder, so it runs in a temporary one and leaves the
  // shipped files alone. The test stops here if it fails, as there would be nothing to compare.
  ASSERT_EQ(runBuiltProgram(MAKE_EXAMPLES_BINARY, folder.path(), "").status, 0);
  TempFolder shipped;
  // A recording added to the generator is not compared until its name stands here.
  for (const char* name : {"keyed.WAV", "wide.WAV", "hiss.WAV"}) {
    auto made = folder.read(name);
    std::filesystem::copy_file(std::filesystem::path(EXAMPLES_DIR) / name, shipped / name);
    EXPECT_EQ(made, shipped.read(name)) << name << " differs from its generator's output";
  }
}

TEST(Examples, EachRecordingEndsAsDescribed) {
  struct Case {
    const char* stem;
    const char* lastLine;
  };
  // The hiss is refused for its bandwidth, which still counts as a normal end with status 0.
  const Case cases[] = {
      {"keyed", "Packing complete\r\n"},
      {"wide", "Packing complete\r\n"},
      {"hiss", "Bandwidth too large for compressing\r\nNothing to do\r\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::string wav = std::string(c.stem) + ".WAV";
    // Working on a copy keeps packed files out of the examples folder.
    std::filesystem::copy_file(std::filesystem::path(EXAMPLES_DIR) / wav, folder / wav);
    auto result = runQuillo(folder.path(), std::string(c.stem) + "\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.ends_with(c.lastLine)) << result.out;
  }
}

}  // namespace
}  // namespace quillo
