// pack and info on several threads against one (--jobs 1), through the real binary: the
// same lines, the same files to the byte, the same failures on a full disk, for
// recordings of lengths around the threaded survey's chunks and the classic refusals.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/survey_blocks.h"
#include "tests/support/program_runner.h"
#include "tests/support/recording.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::RunOptions;
using testing::RunResult;
using testing::TempFolder;

constexpr std::int32_t chunk = surveyChunkBlocks * 1024;  // the threaded survey's chunk of samples

// A keyed 700 Hz carrier in noise; every `wideEvery` blocks a burst of 3000 Hz (0: none).
Bytes recording(std::int32_t samples, std::int32_t wideEvery = 0) {
  testing::NoiseSource noise(11);
  return testing::makeRecording(testing::synthesize(samples, [&](std::int32_t j) {
    const bool on = (j / 4000) % 2 == 0;
    double value = (on ? testing::toneValue(j, 700.0, 70.0) : 0.0) + 4.0 * noise.next();
    if (wideEvery != 0 && (j / 1024) % wideEvery == 0) value += testing::toneValue(j, 3000.0, 30.0);
    return value;
  }));
}

struct Outcome {
  RunResult result;
  std::vector<std::pair<std::string, Bytes>> files;  // the folder afterwards, sorted
};

Outcome runIn(const Bytes& wav, std::vector<std::string> args, RunOptions options = {}) {
  TempFolder folder;
  folder.write("r.WAV", wav);
  // The footer records the recording's time: the same in every run.
  fs::last_write_time(folder / "r.WAV",
                      fs::file_time_type(std::chrono::seconds(1700000000)));
  options.args = std::move(args);
  Outcome outcome{testing::runQuillo(folder.path(), "", options), {}};
  for (const std::string& name : folder.listing()) outcome.files.emplace_back(name, folder.read(name));
  return outcome;
}

void expectSame(const Outcome& one, const Outcome& many, const std::string& what) {
  EXPECT_EQ(many.result.status, one.result.status) << what;
  EXPECT_EQ(many.result.out, one.result.out) << what;
  EXPECT_EQ(many.result.err, one.result.err) << what;
  ASSERT_EQ(many.files.size(), one.files.size()) << what;
  for (std::size_t f = 0; f < one.files.size(); ++f) {
    EXPECT_EQ(many.files[f].first, one.files[f].first) << what;
    EXPECT_TRUE(many.files[f].second == one.files[f].second) << what << ": " << one.files[f].first;
  }
}

std::vector<std::string> with(std::vector<std::string> args, const std::string& jobs) {
  args.insert(args.begin() + 1, {"--jobs", jobs});
  return args;
}

TEST(JobsEndToEnd, PackAndInfoSayAndWriteTheSameOnAnyNumberOfThreads) {
  struct Case {
    std::int32_t length;
    std::int32_t wideEvery;
  };
  // Bursts outside the band (a refusal) in one of them.
  const Case cases[] = {{9 * 1024, 0},      {10 * 1024 + 5, 0},     {chunk + 1, 0},
                        {chunk + 1, 7},     {4 * chunk + 1023, 0},  {6 * chunk + 333, 0}};
  const std::vector<std::vector<std::string>> commands = {
      {"pack", "r.WAV"},
      {"info", "--json", "r.WAV"},
      {"pack", "--plot", "r.svg", "r.WAV"},
  };
  for (const Case& c : cases) {
    const Bytes wav = recording(c.length, c.wideEvery);
    for (const auto& command : commands) {
      const Outcome one = runIn(wav, with(command, "1"));
      const std::string what = command[0] + " " + command[1] + " of " + std::to_string(c.length) +
                               (c.wideEvery != 0 ? " with bursts" : "");
      expectSame(one, runIn(wav, with(command, "3")), what + ", 3 threads");
      expectSame(one, runIn(wav, command), what + ", the processors available");
    }
  }
}

TEST(JobsEndToEnd, AFullDiskFailsAlikeOnAnyNumberOfThreads) {
  const Bytes wav = recording(12 * chunk + 17);
  const Outcome whole = runIn(wav, {"pack", "--jobs", "1", "r.WAV"});
  ASSERT_EQ(whole.result.status, 0) << whole.result.err;
  ASSERT_EQ(whole.files.size(), 2u);
  const auto size = static_cast<std::int64_t>(whole.files[0].second.size());  // r.QLO
  for (const std::int64_t limit : {std::int64_t{0}, std::int64_t{100}, size / 2, size - 1}) {
    RunOptions options;
    options.fileSizeLimit = limit;
    const Outcome one = runIn(wav, {"pack", "--jobs", "1", "r.WAV"}, options);
    EXPECT_EQ(one.result.status, 2) << limit;
    EXPECT_EQ(one.files.size(), 1u) << limit;  // the recording alone
    expectSame(one, runIn(wav, {"pack", "--jobs", "4", "r.WAV"}, options), std::to_string(limit));
  }
}

}  // namespace
}  // namespace quillo
