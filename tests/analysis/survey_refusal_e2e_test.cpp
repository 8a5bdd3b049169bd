// The real binary refusing recordings that the survey turns down: the whole standard
// output, the exit status, and no packed file.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/program_runner.h"

namespace quillo {
namespace {

using testing::bannerText;
using testing::Bytes;
using testing::makeRecording;
using testing::noiseBytes;
using testing::runQuillo;
using testing::synthesize;
using testing::TempFolder;
using testing::toneValue;

// The blank line after the reply, and the survey's own blank line that the first
// progress line writes over.
const std::string kBlankLines = " \r\n ";
// Ten blocks of 1024 samples make 10240, so progress is printed twice: at the 10000 mark and once
// more with the final count. Each report starts with a carriage return and so overwrites the one
// before it on the screen.
const std::string kTenBlocks = "\rAnalysing TEST.WAV   10000\rAnalysing TEST.WAV   10240";

TEST(SurveyRefusalEndToEnd, WholeOutputAndNoPackedFile) {
  struct Case {
    const char* name;
    Bytes wav;
    std::string afterBanner;
  };
  // Each text is everything that follows the banner. 57 bytes is one short of the 58-byte header,
  // so not even the survey's own blank line appears; a header without samples yields a single
  // count of 0; the other three run through all ten blocks and are refused for what was measured
  // in them.
  const Case cases[] = {
      {"shorter than the header", Bytes(57, 128),
       " \r\nFile too small for compressing\r\nNothing to do\r\n"},
      {"the header alone", makeRecording({}),
       kBlankLines +
           "\rAnalysing TEST.WAV       0\r\nFile too small for compressing\r\nNothing to do\r\n"},
      {"uniform random bytes", makeRecording(noiseBytes(10240, 99)),
       kBlankLines + kTenBlocks +
           "\r\nMax difference between consecutive points 254"
           "\r\nAssuming  8000Hz sampling rate, Passband is   23 to 4000Hz."
           "\r\nPeak amplitude at 2390Hz. Max RMS at 2390Hz."
           "\r\nBandwidth of signal is 99 %"
           "\r\nBandwidth too large for compressing\r\nNothing to do\r\n"},
      {"a 2500 Hz tone at 0.25 of the 1000 Hz tone",
       makeRecording(synthesize(
           10240, [](int j) { return toneValue(j, 1000.0, 100.0) + toneValue(j, 2500.0, 25.0); })),
       kBlankLines + kTenBlocks +
           "\r\nMax difference between consecutive points 112"
           "\r\nStrong signal outside passband\r\nCan not compress .WAV file\r\nNothing to do\r\n"},
      {"a silent recording", makeRecording(Bytes(10240, 128)),
       kBlankLines + kTenBlocks +
           "\r\nMax difference between consecutive points   0"
           "\r\nNo signal found in .WAV file\r\nNothing to do\r\n"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so that a file left by one cannot affect the checks of the
    // next.
    TempFolder folder;
    folder.write("TEST.WAV", c.wav);
    auto result = runQuillo(folder.path(), "TEST\n");
    EXPECT_EQ(result.out, bannerText() + c.afterBanner) << c.name;
    // A refusal counts as a normal end: the reason goes to standard output, standard error stays
    // empty and the status is 0.
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_FALSE(folder.exists("TEST.QLO")) << c.name;
    EXPECT_EQ(folder.read("TEST.WAV"), c.wav) << c.name;
  }
}

}  // namespace
}  // namespace quillo
