// The golden outputs of tests/golden: the packed file of each shipped example, the
// recordings unpacked from them, and the console text of every run, byte for byte.
// Packed files must be the same bytes on every machine, so every build checks these.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_runner.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::runQuillo;
using testing::TempFolder;

struct GoldenRun {
  const char* name;     // the case, for the report
  const char* source;   // the file the run starts from: "examples/..." or "golden/..."
  const char* replies;  // what the user types
  const char* console;  // the golden console text
  const char* result;   // the file the run makes, or nullptr when it refuses
  const char* golden;   // the golden copy of that file
};

// The same runs as tests/golden/make_golden.sh.
const GoldenRun goldenRuns[] = {
    {"pack keyed", "examples/keyed.WAV", "keyed\n", "keyed-pack.console", "keyed.QLO", "keyed.QLO"},
    {"pack wide", "examples/wide.WAV", "wide\n", "wide-pack.console", "wide.QLO", "wide.QLO"},
    {"pack hiss", "examples/hiss.WAV", "hiss\n", "hiss-pack.console", nullptr, nullptr},
    {"unpack keyed, no shift", "golden/keyed.QLO", "keyed\n0\n", "keyed-shift-0.console",
     "keyed.WAV", "keyed-shift-0.WAV"},
    {"unpack keyed, shift 500", "golden/keyed.QLO", "keyed\n500\n", "keyed-shift-500.console",
     "keyed.WAV", "keyed-shift-500.WAV"},
    {"unpack wide", "golden/wide.QLO", "wide\n", "wide-unpack.console", "wide.WAV",
     "wide-unpacked.WAV"},
};

void PrintTo(const GoldenRun& run, std::ostream* out) { *out << run.name; }

fs::path sourcePath(const std::string& source) {
  const std::string golden = "golden/";
  if (source.starts_with(golden)) return fs::path(GOLDEN_DIR) / source.substr(golden.size());
  return fs::path(EXAMPLES_DIR) / source.substr(source.find('/') + 1);
}

std::string readGolden(const std::string& name) {
  std::ifstream in(fs::path(GOLDEN_DIR) / name, std::ios::binary);
  if (!in) ADD_FAILURE() << "no golden file " << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenFiles : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenFiles, RunGivesTheGoldenBytes) {
  const GoldenRun& run = GetParam();
  const fs::path source = sourcePath(run.source);
  TempFolder folder;
  fs::copy_file(source, folder / source.filename().string());

  const auto result = runQuillo(folder.path(), run.replies);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, readGolden(run.console));

  std::vector<std::string> expected = {source.filename().string()};
  if (run.result != nullptr) {
    expected.push_back(run.result);
    const testing::Bytes made = folder.read(run.result);
    EXPECT_TRUE(std::string(made.begin(), made.end()) == readGolden(run.golden))
        << run.result << " differs from tests/golden/" << run.golden;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(folder.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, GoldenFiles, ::testing::ValuesIn(goldenRuns),
                         [](const ::testing::TestParamInfo<GoldenRun>& run) {
                           std::string name;
                           for (const char* c = run.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             if (*c == ' ') name += '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace quillo
