// The wide-band decimator on memory streams: the [1 2 1] / 4 smoothing, the end pair,
// the factor lines.
#include "pack/wide_band_decimator.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "driver/console.h"
#include "driver/dialogue_events.h"
#include "io/io_failure.h"
#include "io/memory_file_system.h"
#include "tests/pack/pack_models.h"
#include "tests/support/kernel_params.h"
#include "tests/support/short_source.h"

namespace quillo {
namespace {

using testing::Bytes;
using testing::noiseBytes;
using testing::prefix;
using testing::wideBodyModel;

using Decimator = bool (*)(PackEvents&, ByteStream&, ByteStream&, std::int32_t, const Kernels&);

// What one call leaves behind. ok is the entry's own return value, taken before the output is
// closed; unread holds the source bytes it did not consume.
struct WideRun {
  std::string console;
  Bytes out;
  Bytes unread;
  bool ok = false;
};

// Runs one entry over memory files and collects its effects. A writeLimit of -1 leaves the output
// unbounded; otherwise it is the number of bytes the output accepts before writes fail. A source
// that ends early throws instead of returning false, so that case is tested without this helper.
WideRun decimate(const Bytes& source, std::int32_t sampleCount, std::int64_t writeLimit = -1,
                 Decimator entry = decimateByTwo,
                 const Kernels& kernels = testing::testKernels()) {
  auto in = makeMemoryFile(source);
  auto out = makeMemoryFile({}, writeLimit);
  std::istringstream keys;
  std::ostringstream screen;
  Console console(keys, screen);
  // The factor lines as the dialogue prints them.
  ConsolePackEvents events(console);
  ByteStream wavUnit(makeMemoryDevice(in), "T.WAV");
  ByteStream packedUnit(makeMemoryDevice(out), "T.QLO");
  WideRun run;
  run.ok = entry(events, wavUnit, packedUnit, sampleCount, kernels);
  // Ends a line the events may have left open, before the screen text is taken below.
  console.endPendingLine();
  // Drains the source to its end. A decimator that reads beyond sampleCount leaves fewer bytes
  // here than the test expects.
  for (std::uint8_t b = 0; wavUnit.readByte(b);) run.unread.push_back(b);
  // The stream buffers its output, so it is closed before out->bytes is copied; otherwise the last
  // bytes could be missing.
  packedUnit.close();
  run.console = screen.str();
  run.out = out->bytes;
  return run;
}

// Fills the result with '2' and copies the body in from index 1, which leaves the factor character
// in front. The 'W' before it in a packed file does not come from the decimator.
Bytes withFactor(const Bytes& body) {
  Bytes out(body.size() + 1, '2');
  std::copy(body.begin(), body.end(), out.begin() + 1);
  return out;
}

TEST(DecimateByTwo, SmoothsEverySecondSample) {
  struct Case {
    Bytes source;
    std::int32_t n;
    Bytes body;
    std::size_t unread;
  };
  // Neighbouring windows share a sample: in 1 2 3 4 5 the 3 closes the first, (1 + 4 + 3) / 4 = 2,
  // and opens the second, (3 + 8 + 5) / 4 = 4. The last column counts the source bytes left over.
  const Case cases[] = {
      {{0, 255, 0}, 3, {127}, 0},          // 510 / 4 = 127.5, truncated
      {{255, 255, 255}, 3, {255}, 0},
      {{100, 200}, 2, {166}, 0},           // the end pair: 500 / 3
      {{10, 20, 30, 40}, 4, {20, 36}, 0},  // (10 + 40 + 30) / 4, then (30 + 80) / 3
      {{1, 2, 3, 4, 5, 9}, 5, {2, 4}, 1},  // odd: a full window last, s(6) not read
      {{77, 9}, 1, {}, 1},
      {{77, 9}, 0, {}, 1},                 // the first byte is read whatever the count
  };
  for (const Case& c : cases) {
    const WideRun run = decimate(c.source, c.n);
    ASSERT_TRUE(run.ok) << c.n;
    EXPECT_EQ(run.out, withFactor(c.body)) << c.n;
    EXPECT_EQ(run.unread.size(), c.unread) << c.n;
  }
}

TEST(DecimateByTwo, HalfTheSamplesAgainstTheModel) {
  struct Case {
    std::int32_t n;
    std::size_t bytes;
  };
  // The count is n / 2 rounded down: an odd n ends in a full window, an even n in the end pair. So
  // 10240 and 10241 both give 5120 bytes, while 10239 gives 5119.
  const Case cases[] = {{10240, 5120}, {10241, 5120}, {10239, 5119}, {70001, 35000}};
  for (const Case& c : cases) {
    Bytes source = noiseBytes(c.n, static_cast<std::uint32_t>(c.n));
    // One byte beyond sampleCount, which must come back as the sole unread byte. The model is
    // given n as well, so it ignores this byte.
    source.push_back(0x5A);
    const WideRun run = decimate(source, c.n);
    ASSERT_TRUE(run.ok) << c.n;
    EXPECT_EQ(run.out.size(), c.bytes + 1) << c.n;
    EXPECT_EQ(run.out, withFactor(wideBodyModel(source, c.n))) << c.n;
    EXPECT_EQ(run.unread, Bytes{0x5A}) << c.n;
  }
  // Silence stays at 128, since 4 * 128 / 4 = 128.
  const WideRun silent = decimate(Bytes(1001, 128), 1001);
  EXPECT_EQ(silent.out, withFactor(Bytes(500, 128)));
}

TEST(DecimateByTwo, FailedWriteReportsFalse) {
  const std::int32_t n = 3000;
  const Bytes source = noiseBytes(n, 4);
  const Bytes full = withFactor(wideBodyModel(source, n));  // 1501 bytes
  struct Case {
    std::int64_t limit;
    bool ok;
  };
  // With 1500 the very last byte is refused. As ok is taken before the stream is closed, the
  // decimator itself has to push its buffered bytes out and see the failure before it returns.
  const Case cases[] = {{0, false}, {1, false}, {700, false}, {1500, false}, {1501, true}};
  for (const Case& c : cases) {
    const WideRun run = decimate(source, n, c.limit);
    EXPECT_EQ(run.ok, c.ok) << c.limit;
    EXPECT_EQ(run.out, prefix(full, static_cast<std::size_t>(c.limit))) << c.limit;
  }
  // The factor character fails before the first source byte is read.
  EXPECT_EQ(decimate(source, n, 0).unread, source);
}

// Factors 3 and 4 print their own line and the two fallback lines, then the line of factor 2, and
// must give the same bytes as decimateByTwo, with '2' as the factor character.
TEST(DecimateEntries, FactorLinesAndFallback) {
  struct Case {
    Decimator entry;
    std::string console;
  };
  const Case cases[] = {
      {decimateByTwo, "Reduce size by a factor of   2\r\n"},
      {decimateByThree,
       "Reduce size by a factor of   3\r\n"
       " ROUTINE FOR PACK FACTOR 3 NOT IMPLEMENTED\r\n"
       " USING PACK FACTOR=2\r\n"
       "Reduce size by a factor of   2\r\n"},
      {decimateByFour,
       "Reduce size by a factor of   4\r\n"
       " ROUTINE FOR PACK FACTOR 4 NOT IMPLEMENTED\r\n"
       " USING PACK FACTOR=2\r\n"
       "Reduce size by a factor of   2\r\n"},
  };
  const Bytes source = noiseBytes(501, 8);
  for (const Case& c : cases) {
    const WideRun run = decimate(source, 501, -1, c.entry);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(run.out, withFactor(wideBodyModel(source, 501)));
  }
}

// Every kernel table against the model. The bulk path smooths 4096 outputs
// (8192 new bytes) at a time while that many remain, so the lengths straddle whole
// chunks; a byte beyond sampleCount must stay unread.
class DecimateByTwoVariant : public testing::KernelTest {};

TEST_P(DecimateByTwoVariant, SameBytesAsTheModel) {
  const Kernels& kernels = *GetParam();
  const Bytes noise = noiseBytes(60000, 77);
  // One byte is read first, then 8192 for each chunk, so 8193 samples fill one chunk exactly and
  // 16385 fill two. One sample fewer turns the last output into an end pair, divided by 3; one
  // more adds an end pair after the chunk, and two more add a full window.
  for (std::int32_t n :
       {1, 2, 3, 8192, 8193, 8194, 8195, 16384, 16385, 16386, 24578, 40001, 59999}) {
    Bytes source = prefix(noise, static_cast<std::size_t>(n));
    source.push_back(0x5A);
    const WideRun run = decimate(source, n, -1, decimateByTwo, kernels);
    ASSERT_TRUE(run.ok) << n;
    EXPECT_EQ(run.out, withFactor(wideBodyModel(source, n))) << kernels.name << ", n " << n;
    EXPECT_EQ(run.unread, Bytes{0x5A}) << n;
  }
  // The extremes of every byte: all 255 and alternating 0 and 255.
  Bytes loud(20001);
  // Odd-numbered samples, counted from 1, are 255 and even ones 0, so each output is (255 + 0 +
  // 255) / 4 = 127 after truncation.
  for (std::size_t j = 0; j < loud.size(); ++j) loud[j] = j % 2 == 0 ? 255 : 0;
  EXPECT_EQ(decimate(loud, 20001, -1, decimateByTwo, kernels).out,
            withFactor(wideBodyModel(loud, 20001)));
  // The weighted sum reaches 4 * 255 = 1020 here, so a kernel that kept it in 8 bits would wrap
  // and not give 255.
  EXPECT_EQ(decimate(Bytes(20001, 255), 20001, -1, decimateByTwo, kernels).out,
            withFactor(Bytes(10000, 255)));
}

// A full disk before, inside and after the first flush of the stream's buffer.
TEST_P(DecimateByTwoVariant, FailedWriteKeepsThePrefix) {
  const Kernels& kernels = *GetParam();
  const std::int32_t n = 200000;
  const Bytes source = noiseBytes(n, 6);
  const Bytes full = withFactor(wideBodyModel(source, n));  // 100001 bytes
  // The values 65535 to 65537 straddle 64 KiB; 0 refuses even the factor character, and 100000
  // just the last byte. Whatever the kernel's chunk size, the bytes accepted must be a prefix of
  // the full output.
  for (std::int64_t limit : {0, 1, 65535, 65536, 65537, 90000, 100000}) {
    const WideRun run = decimate(source, n, limit, decimateByTwo, kernels);
    EXPECT_FALSE(run.ok) << limit;
    EXPECT_EQ(run.out, prefix(full, static_cast<std::size_t>(limit))) << limit;
  }
  EXPECT_TRUE(decimate(source, n, 100001, decimateByTwo, kernels).ok);
}

// The source ends (or fails) before sampleCount: the outputs whose bytes all came are
// written, and the unchecked read then fails with the report of a byte-by-byte read.
TEST_P(DecimateByTwoVariant, SourceEndingEarlyFailsAfterTheCompleteOutputs) {
  const Kernels& kernels = *GetParam();
  const std::int32_t n = 30000;
  const Bytes source = noiseBytes(n, 13);
  const Bytes full = withFactor(wideBodyModel(source, n));
  struct Case {
    std::size_t available;
    bool readError;  // else the file simply ends
  };
  // 8193 bytes complete exactly one chunk of 4096 outputs, and 8194 add a byte that completes
  // nothing. With 29999 just the end pair is missing, as it needs s(30000).
  const Case cases[] = {{0, false},   {1, false},     {2, true},      {5000, false}, {8193, false},
                        {8194, true}, {12001, false}, {29999, false}, {25000, true}};
  for (const Case& c : cases) {
    auto in = testing::shortSource(source, c.available, c.readError);
    auto out = makeMemoryFile();
    // Declared outside the block so that it outlives the streams. It stays empty if nothing is
    // thrown, and the comparison below then fails.
    std::string report;
    {
      std::istringstream keys;
      std::ostringstream screen;
      Console console(keys, screen);
      ConsolePackEvents events(console);
      ByteStream wavUnit(makeMemoryDevice(in), "T.WAV");
      // Not closed explicitly: the stream is destroyed at the end of this block, after the
      // exception is caught and before out->bytes is examined.
      ByteStream packedUnit(makeMemoryDevice(out), "T.QLO");
      try {
        (void)decimateByTwo(events, wavUnit, packedUnit, n, kernels);
      } catch (const IoLayerFailure& failure) {
        report = failure.report;
      }
    }
    const std::string expected =
        c.readError ? "read error in T.WAV" : "end of file in T.WAV where more data was expected";
    EXPECT_EQ(report, expected) << c.available;
    // Output k needs s(2k + 1).
    const std::size_t outputs = c.available == 0 ? 0 : (c.available - 1) / 2;
    // The added 1 is the factor character, which is written even when the source is empty.
    EXPECT_EQ(out->bytes, prefix(full, 1 + outputs)) << c.available;
  }
}

// Runs each TEST_P of this file once for every table the support code lists, with the table's name
// in the test name.
INSTANTIATE_TEST_SUITE_P(EveryKernelTable, DecimateByTwoVariant, testing::everyKernelTable(),
                         testing::kernelTableName);

}  // namespace
}  // namespace quillo
