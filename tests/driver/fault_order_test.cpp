// Which fault a run reports when a full disk and an early end (or a read error) of its
// input meet: the one that came first in the file's own order. The packers and unpackers
// read ahead and write in bulk, so the bytes made before the read that failed may still
// stand in a buffer when it fails; the disk that cannot take them was full first.
#include <cmath>
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

#include "tests/support/program_runner.h"
#include "tests/support/recording.h"

namespace quillo {
namespace {

using testing::Bytes;
using testing::runInMemory;

const std::string kDiskFull = " Could not write to disk - disk full ?\r\nStop - Program terminated.\r\n";

Bytes narrowRecording() { return testing::makeRecording(testing::tone(20480, 700.0, 60.0)); }

// Noise from 650 to 1500 Hz: tones 10 Hz apart with fixed phases. Packs wide band.
Bytes wideRecording() {
  return testing::makeRecording(testing::synthesize(20480, [](std::int32_t j) {
    double v = 0.0;
    int k = 0;
    for (double f = 650.0; f <= 1500.0; f += 10.0, ++k) {
      v += std::cos(2.0 * std::numbers::pi * f * j / 8000.0 + 0.7 * k * k);
    }
    return 4.0 * v;
  }));
}

Bytes packedFrom(const Bytes& wav) {
  MemoryFileSystem files;
  files.add("P.WAV", wav);
  const auto ran = runInMemory(files, "P\n");
  EXPECT_TRUE(ran.out.ends_with("Packing complete\r\n")) << ran.out;
  return files.find("P.QLO")->bytes;
}

struct Outcome {
  testing::RunResult ran;
  Bytes written;
};

// Unpacks `packed` (a narrow band without a shift), with the disk full at `limit`.
Outcome unpack(const Bytes& packed, std::int64_t limit) {
  MemoryFileSystem files;
  files.add("F.QLO", packed);
  files.setCreateLimit(limit);
  Outcome o{runInMemory(files, "F\n0\n"), {}};
  o.written = files.find("F.WAV")->bytes;
  return o;
}

// Packs `wav` with reads failing in the packing pass, after `extra` bytes of it.
Outcome pack(const Bytes& wav, std::int64_t extra, std::int64_t limit) {
  MemoryFileSystem files;
  files.add("F.WAV", wav).readErrorAfterTotal = static_cast<std::int64_t>(wav.size()) + extra;
  files.setCreateLimit(limit);
  Outcome o{runInMemory(files, "F\n"), {}};
  o.written = files.find("F.QLO")->bytes;
  return o;
}

TEST(FaultOrder, AFullDiskBeforeAnEarlyEndIsReportedAsTheFullDisk) {
  const Bytes narrow = packedFrom(narrowRecording());
  const Bytes wide = packedFrom(wideRecording());
  struct Case {
    const char* name;
    std::function<Outcome(std::int64_t limit)> run;
    const char* report;  // what the run without a full disk ends with on standard error
  };
  const Case cases[] = {
      {"narrow band cut inside its pairs",
       [&](std::int64_t limit) { return unpack(Bytes(narrow.begin(), narrow.begin() + 71 + 2 * 150), limit); },
       "end of file in F.QLO where more data was expected"},
      {"wide band cut inside its samples",
       [&](std::int64_t limit) { return unpack(Bytes(wide.begin(), wide.begin() + 64 + 5000), limit); },
       "end of file in F.QLO where more data was expected"},
      {"narrow band source failing in the packing pass",
       [&](std::int64_t limit) { return pack(narrowRecording(), 58 + 12000, limit); },
       "read error in F.WAV"},
      {"wide band source failing in the packing pass",
       [&](std::int64_t limit) { return pack(wideRecording(), 58 + 9000, limit); },
       "read error in F.WAV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome ended = c.run(-1);
    EXPECT_EQ(ended.ran.status, 1);
    EXPECT_EQ(ended.ran.err, std::string("quillo: ") + c.report + "\n");
    const auto size = static_cast<std::int64_t>(ended.written.size());
    ASSERT_GT(size, 200);
    for (std::int64_t limit : {size - 1, size - 100, std::int64_t{150}}) {
      const Outcome full = c.run(limit);
      EXPECT_EQ(full.ran.status, 0) << limit;
      EXPECT_EQ(full.ran.err, "") << limit;
      EXPECT_TRUE(full.ran.out.ends_with(kDiskFull)) << limit << "\n" << full.ran.out;
      EXPECT_EQ(full.written, Bytes(ended.written.begin(), ended.written.begin() + limit)) << limit;
    }
    // A disk with room for all of it: the early end, as before.
    EXPECT_EQ(c.run(size).ran.status, 1);
  }
}

}  // namespace
}  // namespace quillo
