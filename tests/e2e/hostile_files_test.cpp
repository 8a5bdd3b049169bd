// Packed files from strangers: cut short at any point, or with header fields at their
// extremes. The run must end with the program's own lines or the I/O report, and the
// result file must never hold more than it should or anything but a correct prefix.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "tests/support/program_runner.h"
#include "tests/unpack/packed_file_builder.h"

namespace quillo {
namespace {

using testing::Bytes;
using testing::runInMemory;

const std::string kReadError = "QLO file read error\r\nFatal Error, Processing Aborted\r\n";
const std::string kComplete = "Unpacking complete\r\n";

struct Unpacked {
  testing::RunResult run;
  Bytes wav;
};

Unpacked unpackInMemory(const Bytes& qlo, const std::string& replies) {
  MemoryFileSystem files;
  files.add("X.QLO", qlo);
  Unpacked result{runInMemory(files, "X\n" + replies), {}};
  if (MemoryFile* wav = files.find("X.WAV")) result.wav = wav->bytes;
  return result;
}

Bytes packInMemory(const Bytes& samples) {
  MemoryFileSystem files;
  files.add("X.WAV", testing::makeRecording(samples));
  auto run = runInMemory(files, "X\n");
  EXPECT_TRUE(run.out.ends_with("Packing complete\r\n")) << run.out;
  return files.find("X.QLO")->bytes;
}

// Cuts `qlo` at every offset of its header and at many points of its body. `headerSize`
// is where the body starts, `needed` how many bytes the unpacker reads in all.
void checkEveryCut(const Bytes& qlo, std::size_t headerSize, std::size_t needed,
                   const std::string& replies) {
  const Unpacked whole = unpackInMemory(qlo, replies);
  ASSERT_TRUE(whole.run.out.ends_with(kComplete)) << whole.run.out;
  for (std::size_t cut = 0; cut < qlo.size(); cut += cut < headerSize + 8 ? 1 : 37) {
    Bytes shortened(qlo.begin(), qlo.begin() + static_cast<std::ptrdiff_t>(cut));
    Unpacked got = unpackInMemory(shortened, replies);
    SCOPED_TRACE("cut at " + std::to_string(cut));
    if (cut < headerSize) {
      EXPECT_EQ(got.run.status, 0);
      EXPECT_TRUE(got.run.out.ends_with(kReadError)) << got.run.out;
      EXPECT_LE(got.wav.size(), 58u);
    } else if (cut < needed) {
      EXPECT_EQ(got.run.status, 1);
      EXPECT_EQ(got.run.err, "quillo: end of file in X.QLO where more data was expected\n");
      EXPECT_FALSE(got.run.out.ends_with(kComplete));
    } else {
      EXPECT_EQ(got.run.status, 0);
      EXPECT_TRUE(got.run.out.ends_with(kComplete)) << got.run.out;
    }
    // Whatever was written is the start of the complete result.
    ASSERT_LE(got.wav.size(), whole.wav.size());
    EXPECT_TRUE(std::equal(got.wav.begin(), got.wav.end(), whole.wav.begin()));
  }
}

TEST(HostileFiles, NarrowBandFileCutAnywhere) {
  const std::int32_t n = 10300;
  Bytes qlo = packInMemory(testing::tone(n, 1000.0, 90.0));
  ASSERT_EQ(qlo[62], 'N');
  const std::int32_t k = decodeInt32({qlo[67], qlo[68], qlo[69], qlo[70]});
  checkEveryCut(qlo, 71, 71 + 2 * static_cast<std::size_t>(n / k + 1), "\n");
  checkEveryCut(qlo, 71, 71 + 2 * static_cast<std::size_t>(n / k + 1), "500\n");
}

TEST(HostileFiles, WideBandFileCutAnywhere) {
  // A sweep from 500 to 1100 Hz packs wide band; an odd count makes the expander read
  // one byte into the trailer.
  const std::int32_t n = 10301;
  Bytes samples = testing::synthesize(n, [](std::int32_t j) {
    double t = j / 8000.0;
    return 80.0 * std::cos(2.0 * 3.141592653589793 * (500.0 * t + 600.0 * t * t / (2.0 * n / 8000.0)));
  });
  Bytes qlo = packInMemory(samples);
  ASSERT_EQ(qlo[62], 'W');
  checkEveryCut(qlo, 64, 64 + static_cast<std::size_t>(n + 1) / 2, "");
}

TEST(HostileFiles, HeaderFieldsAtTheirExtremes) {
  const std::int32_t extremes[] = {INT32_MIN, -1, 0, 1, 2, 7, 511, 512, 1365, 1366, INT32_MAX};
  Bytes pairs(2 * 300, 0x80);
  for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = static_cast<std::uint8_t>(i * 37);
  for (std::int32_t count : extremes) {
    for (std::int32_t center : extremes) {
      for (std::int32_t factor : extremes) {
        SCOPED_TRACE(std::to_string(count) + " " + std::to_string(center) + " " + std::to_string(factor));
        Unpacked got = unpackInMemory(testing::narrowPackedFile(count, center, factor, pairs), "8\n");
        ASSERT_TRUE(got.run.status == 0 || got.run.status == 1);
        if (got.run.status == 1) {
          EXPECT_EQ(got.run.err, "quillo: end of file in X.QLO where more data was expected\n");
        }
        EXPECT_LE(static_cast<std::int64_t>(got.wav.size()), 58 + std::max<std::int64_t>(count, 0));
        if (got.run.out.ends_with(kComplete)) {
          EXPECT_EQ(static_cast<std::int64_t>(got.wav.size()), 58 + std::max<std::int64_t>(count, 0));
        }
      }
      for (std::uint8_t factor : {'2', '3', '4'}) {
        Unpacked got = unpackInMemory(testing::widePackedFile(count, factor, pairs), "");
        ASSERT_TRUE(got.run.status == 0 || got.run.status == 1);
        EXPECT_LE(static_cast<std::int64_t>(got.wav.size()), 58 + std::max<std::int64_t>(count, 0));
        if (got.run.out.ends_with(kComplete)) {
          EXPECT_EQ(static_cast<std::int64_t>(got.wav.size()), 58 + std::max<std::int64_t>(count, 0));
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillo
