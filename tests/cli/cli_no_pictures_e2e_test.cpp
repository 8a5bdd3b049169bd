// A build without cairo for its target: --plot fails with its reason, and nothing is written.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/program_runner.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::RunOptions;
using testing::runQuillo;
using testing::TempFolder;

TEST(CommandLineWithoutPictures, PlotSaysWhyAndWritesNothing) {
  TempFolder folder;
  fs::copy_file(fs::path(EXAMPLES_DIR) / "keyed.WAV", folder / "keyed.WAV");
  // Both commands run in the same folder, so a file left behind by pack would also fail the count
  // taken after info.
  for (const char* command : {"pack", "info"}) {
    RunOptions options;
    options.args = {command, "--plot", "keyed.png", "keyed.WAV"};
    const auto result = runQuillo(folder.path(), "", options);
    EXPECT_EQ(result.status, 2) << command;
    // Standard error is compared whole, so a second line or a changed word fails as well.
    EXPECT_EQ(result.err,
              "quillo: keyed.WAV: cannot draw keyed.png: this quillo was built without cairo and "
              "draws no pictures\n")
        << command;
    EXPECT_EQ(result.out, "") << command;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++files;
    // The one entry is the copied recording itself; a picture, a packed result or a leftover
    // temporary file beside it would make the count 2.
    EXPECT_EQ(files, 1u) << command;
  }
}

}  // namespace
}  // namespace quillo
