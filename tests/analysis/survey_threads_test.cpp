// The survey on several threads against the survey on one: for recordings of many
// lengths (around the edges of blocks, of the threads' chunks and of their ring, and of
// the counts every 10000 samples), under sample limits and with read errors, every event
// in its order, every field of the report and the stream left behind are the same, to the
// bit, with every kernel table.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/spectrum_survey.h"
#include "analysis/survey_blocks.h"
#include "io/memory_file_system.h"
#include "tests/support/kernel_params.h"
#include "tests/support/recording.h"

namespace quillo {
namespace {

using testing::Bytes;

constexpr std::int32_t noLimit = std::numeric_limits<std::int32_t>::max();
// The threaded survey's chunk of samples and its ring (2 chunks a thread): the cases sit
// on and around their edges.
constexpr std::int32_t chunk = surveyChunkBlocks * 1024;

// Every event as it came: a count, or a block's 512 powers.
struct Recorder : SurveyEvents {
  struct Event {
    std::int32_t count = -1;  // -1 for a block
    std::vector<float> powers;
  };
  std::vector<Event> events;
  void progress(std::int32_t sampleCount) override { events.push_back({sampleCount, {}}); }
  void blockPowers(const float* power) override {
    events.push_back({-1, std::vector<float>(power, power + 512)});
  }
};

struct SurveyRun {
  SurveyOutcome outcome{};
  SurveyReport report;
  std::vector<Recorder::Event> events;
  bool readFailed = false;
  Bytes rest;  // what the stream still gives after the survey
};

SurveyRun surveyed(const Bytes& samples, std::int32_t jobs, const Kernels& kernels,
             std::int32_t sampleLimit, std::int64_t readErrorAt) {
  auto file = makeMemoryFile(samples, -1, readErrorAt);
  ByteStream wavUnit(makeMemoryDevice(file), "TEST.WAV");
  Recorder recorder;
  TwiddleTable twiddles;
  SurveyRun run;
  run.outcome = surveySource(wavUnit, recorder, twiddles, kernels, run.report, sampleLimit, jobs);
  run.events = std::move(recorder.events);
  run.readFailed = wavUnit.readFailed();
  std::uint8_t byte = 0;
  while (wavUnit.readByte(byte)) run.rest.push_back(byte);
  return run;
}

bool sameBits(const Spectrum& a, const Spectrum& b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

void expectSame(const SurveyRun& one, const SurveyRun& many, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(many.outcome, one.outcome);
  EXPECT_EQ(many.report.sampleCount, one.report.sampleCount);
  EXPECT_EQ(many.report.blockCount, one.report.blockCount);
  EXPECT_EQ(many.report.maxStep, one.report.maxStep);
  EXPECT_TRUE(sameBits(many.report.powerSum, one.report.powerSum));
  EXPECT_TRUE(sameBits(many.report.powerPeak, one.report.powerPeak));
  EXPECT_EQ(std::memcmp(&many.report.sumMax, &one.report.sumMax, sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(&many.report.peakMax, &one.report.peakMax, sizeof(float)), 0);
  EXPECT_EQ(many.report.band.passbandLowBin, one.report.band.passbandLowBin);
  EXPECT_EQ(many.report.band.passbandHighBin, one.report.band.passbandHighBin);
  EXPECT_EQ(many.report.band.peakBin, one.report.band.peakBin);
  EXPECT_EQ(many.report.band.rmsBin, one.report.band.rmsBin);
  EXPECT_EQ(many.report.band.bandwidthPercent, one.report.band.bandwidthPercent);
  EXPECT_EQ(many.report.crossingBin, one.report.crossingBin);
  EXPECT_EQ(many.readFailed, one.readFailed);
  EXPECT_EQ(many.rest, one.rest);
  ASSERT_EQ(many.events.size(), one.events.size());
  for (std::size_t e = 0; e < one.events.size(); ++e) {
    ASSERT_EQ(many.events[e].count, one.events[e].count) << "event " << e;
    ASSERT_EQ(many.events[e].powers.size(), one.events[e].powers.size()) << "event " << e;
    if (!one.events[e].powers.empty()) {
      ASSERT_EQ(std::memcmp(many.events[e].powers.data(), one.events[e].powers.data(),
                            one.events[e].powers.size() * sizeof(float)),
                0)
          << "event " << e;
    }
  }
}

// A keyed tone in noise whose strength changes from block to block, so that every block's
// powers differ and the order in which they are summed shows in the low bits of the sums.
Bytes recording(std::int32_t count) {
  const Bytes noise = testing::noiseBytes(count, 0x5eed);
  return testing::synthesize(count, [&](std::int32_t j) {
    const double keyed = (j / 1024) % 3 == 0 ? 0.0 : testing::toneValue(j, 710.0, 60.0);
    return keyed + (static_cast<double>(noise[static_cast<std::size_t>(j)]) - 128.0) * 0.2;
  });
}

struct Case {
  std::int32_t samples;
  std::int32_t sampleLimit = noLimit;
  std::int64_t readErrorAt = -1;
};

class SurveyThreads : public testing::KernelTest {};

TEST_P(SurveyThreads, EveryLengthLimitAndReadErrorGivesWhatOneThreadGives) {
  const Kernels& kernels = *GetParam();
  const std::vector<Case> cases = {
      {0}, {1}, {1023}, {1024}, {1025}, {10 * 1024 - 1}, {10 * 1024}, {10 * 1024 + 1},
      {10000}, {20000}, {chunk - 1}, {chunk}, {chunk + 1}, {chunk + 1024}, {2 * chunk - 1},
      {4 * chunk}, {4 * chunk + 1}, {6 * chunk - 1}, {6 * chunk}, {6 * chunk + 1023},
      {17 * chunk + 500}, {640000}, {640001}, {1280000},
      // Limits: one more sample than allowed is tooLarge; at or under it, as usual.
      {chunk, chunk - 1}, {chunk, chunk}, {chunk + 1, chunk}, {3 * chunk, chunk + 1500},
      {3 * chunk, 2 * chunk}, {3 * chunk, 30000}, {200000, 199999}, {200000, 200000},
      // Read errors: the samples end where the device fails.
      {3 * chunk, noLimit, 1}, {3 * chunk, noLimit, 20 * 1024}, {3 * chunk, noLimit, chunk},
      {3 * chunk, noLimit, chunk + 77}, {9 * chunk, noLimit, 5 * chunk + 3},
      {9 * chunk, 4 * chunk, 5 * chunk}, {9 * chunk, 5 * chunk, 4 * chunk + 1},
  };
  for (const Case& c : cases) {
    const Bytes samples = recording(c.samples);
    const SurveyRun one = surveyed(samples, 1, kernels, c.sampleLimit, c.readErrorAt);
    for (const std::int32_t jobs : {2, 3, 8}) {
      expectSame(one, surveyed(samples, jobs, kernels, c.sampleLimit, c.readErrorAt),
                 std::to_string(c.samples) + " samples, limit " + std::to_string(c.sampleLimit) +
                     ", read error at " + std::to_string(c.readErrorAt) + ", " +
                     std::to_string(jobs) + " threads");
    }
  }
}

// The cases above would pass if the threads did nothing: the events of a long recording
// are its blocks' and counts', in order, and the sums are not those of another order.
TEST_P(SurveyThreads, TheComparisonSeesEveryBlockAndCount) {
  const Kernels& kernels = *GetParam();
  // Long enough that the strongest sums pass 2^24, where adding whole powers rounds.
  const Bytes samples = recording(96 * 32 * 1024 + 1023);
  const SurveyRun many = surveyed(samples, 4, kernels, noLimit, -1);
  EXPECT_GT(many.report.sumMax, 16777216.0f);
  std::int32_t blocks = 0;
  std::vector<std::int32_t> counts;
  for (const auto& e : many.events) {
    if (e.count < 0) {
      ++blocks;
    } else {
      counts.push_back(e.count);
    }
  }
  EXPECT_EQ(blocks, 96 * 32);
  std::vector<std::int32_t> expected;
  for (std::int32_t c = 10000; c <= 96 * 32 * 1024 + 1023; c += 10000) expected.push_back(c);
  expected.push_back(96 * 32 * 1024 + 1023);  // once more at the end
  EXPECT_EQ(counts, expected);
  // Summed in reverse block order, the sums differ in their low bits somewhere: so the
  // bitwise comparison above tells the order apart.
  Spectrum reversed{};
  Spectrum peak{};
  for (auto e = many.events.rbegin(); e != many.events.rend(); ++e) {
    if (e->count < 0) kernels.accumulatePowers(e->powers.data(), reversed.data(), peak.data());
  }
  EXPECT_FALSE(sameBits(reversed, many.report.powerSum));
  EXPECT_TRUE(sameBits(peak, many.report.powerPeak));
}

INSTANTIATE_TEST_SUITE_P(EveryKernelTable, SurveyThreads, testing::everyKernelTable(),
                         testing::kernelTableName);

}  // namespace
}  // namespace quillo
