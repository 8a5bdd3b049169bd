// The real binary packing generated recordings from the typed name to "Packing complete".
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "tests/pack/pack_models.h"
#include "tests/support/program_runner.h"

namespace quillo {
namespace {

using testing::appendInt32;
using testing::Bytes;
using testing::makeRecording;
using testing::prefix;
using testing::RunOptions;
using testing::runQuillo;
using testing::TempFolder;

// A linear sweep from f0 to f1 Hz over the whole recording.
Bytes sweep(std::int32_t n, double f0, double f1, double amplitude) {
  // At 8000 samples a second, 20000 samples last 2.5 s. The quadratic term below is halved because
  // the frequency is the derivative of the phase: f0 + (f1 - f0) * t / seconds, which gives f0 at
  // the start and f1 at the end.
  const double seconds = n / 8000.0;
  return testing::synthesize(n, [=](std::int32_t j) {
    const double t = j / 8000.0;
    return amplitude *
           std::cos(2.0 * std::numbers::pi * (f0 * t + (f1 - f0) * t * t / (2.0 * seconds)));
  });
}

// The console up to the survey's report: banner, reply, the blank lines, and the
// progress line of REC.WAV written over at 10000, 20000 and the end (20000 samples).
const std::string kSurveyStart = testing::bannerText() +
                                 " \r\n \rAnalysing REC.WAV   10000\rAnalysing REC.WAV   20000"
                                 "\rAnalysing REC.WAV   20000\r\n";
// Follows the survey's report directly, whose last line already ends in \r\n.
const std::string kDiskFull = " Could not write to disk - disk full ?\r\nStop - Program terminated.\r\n";

// The whole packed file the source must give, from the body models.
Bytes expectedPacked(const Bytes& samples, std::int32_t centerBin, std::int32_t k) {
  // The order is sample count, WAV header, mode character with its parameters, body, zero trailer.
  // The body starts at offset 71 in narrow band ('N' and two 4-byte numbers) and at offset 64 in
  // wide band ('W' and '2').
  const auto n = static_cast<std::int32_t>(samples.size());
  Bytes file;
  appendInt32(file, n);
  const Bytes header = testing::wavHeaderFor(n);
  file.insert(file.end(), header.begin(), header.end());
  Bytes body;
  if (centerBin != 0) {
    file.push_back('N');
    appendInt32(file, centerBin);
    appendInt32(file, k);
    body = testing::narrowBodyModel(samples, n, centerBin, k);
  } else {
    file.push_back('W');
    file.push_back('2');
    body = testing::wideBodyModel(samples, n);
  }
  file.insert(file.end(), body.begin(), body.end());
  file.insert(file.end(), packed::trailerSize, packed::zeroByte);
  return file;
}

// The expected bytes are not stored here: expectedPacked() derives them from samples, centerBin
// and k. The size is given apart from that, so a mistake in the length is not hidden by the
// models. With centerBin 0, k is not used.
struct Recording {
  const char* what;
  Bytes samples;
  std::string report;  // what follows the progress line
  std::int32_t centerBin;  // 0: wide band
  std::int32_t k;
  std::size_t size;
};

// Size: 71 bytes before the body, 20000 / 16 + 1 = 1251 byte pairs, 4 tail bytes and a 9-byte
// trailer make 2586. Centre bin 135 means a carrier at 135 * 8000 / 1024 = 1054.7 Hz, inside the
// reported passband.
const Recording& narrowSweep() {
  static const Recording r{
      "1000 ... 1100 Hz", sweep(20000, 1000, 1100, 90),
      "Max difference between consecutive points  76\r\n"
      "Assuming  8000Hz sampling rate, Passband is  984 to 1132Hz.\r\n"
      "Peak amplitude at 1015Hz. Max RMS at 1054Hz.\r\n"
      "Bandwidth of signal is  4 %\r\n"
      "Narrow band signal\r\n"
      "Compressing factor  16\r\n",
      135, 16, 86 + 2 * (20000 / 16)};
  return r;
}

// Size: 64 bytes before the body, one byte for every two samples and the 9-byte trailer make
// 10073.
const Recording& wideSweep() {
  static const Recording r{
      "600 ... 1400 Hz", sweep(20000, 600, 1400, 90),
      "Max difference between consecutive points  93\r\n"
      "Assuming  8000Hz sampling rate, Passband is  570 to 1414Hz.\r\n"
      "Peak amplitude at 1250Hz. Max RMS at 1250Hz.\r\n"
      "Bandwidth of signal is 21 %\r\n"
      "Reduce size by a factor of   2\r\n",
      0, 0, 73 + 20000 / 2};
  return r;
}

// The report announces factor 3, but the fallback packs by 2, so the size follows the same formula
// as for the wide sweep above.
const Recording& lowWideSweep() {
  static const Recording r{
      "500 ... 1100 Hz", sweep(20000, 500, 1100, 90),
      "Max difference between consecutive points  75\r\n"
      "Assuming  8000Hz sampling rate, Passband is  492 to 1109Hz.\r\n"
      "Peak amplitude at  953Hz. Max RMS at  953Hz.\r\n"
      "Bandwidth of signal is 15 %\r\n"
      "Reduce size by a factor of   3\r\n"
      " ROUTINE FOR PACK FACTOR 3 NOT IMPLEMENTED\r\n"
      " USING PACK FACTOR=2\r\n"
      "Reduce size by a factor of   2\r\n",
      0, 0, 73 + 20000 / 2};
  return r;
}

TEST(PackE2e, PacksFromTheTypedNameAndRefusesASecondTime) {
  for (const Recording* r : {&narrowSweep(), &wideSweep(), &lowWideSweep()}) {
    TempFolder folder;
    const Bytes wav = makeRecording(r->samples);
    folder.write("REC.WAV", wav);
    // The name is typed with a lower-case extension, while the progress line and the files use
    // REC.WAV and REC.QLO. The second run below types the name without an extension.
    const testing::RunResult run = runQuillo(folder.path(), "REC.wav\n");
    EXPECT_EQ(run.status, 0) << r->what;
    EXPECT_EQ(run.err, "") << r->what;
    EXPECT_EQ(run.out, kSurveyStart + r->report + "Packing complete\r\n") << r->what;
    const Bytes packedFile = folder.read("REC.QLO");
    EXPECT_EQ(packedFile.size(), r->size) << r->what;
    const Bytes expected = expectedPacked(r->samples, r->centerBin, r->k);
    const std::size_t headerSize = r->centerBin != 0 ? 71 : 64;
    // Compares the bytes before the body by themselves, so a wrong count, header or mode character
    // gives a short failure message apart from the whole-file check that follows.
    EXPECT_EQ(prefix(packedFile, headerSize), prefix(expected, headerSize)) << r->what;
    EXPECT_EQ(packedFile, expected) << r->what;
    EXPECT_EQ(folder.read("REC.WAV"), wav) << r->what;

    const testing::RunResult second = runQuillo(folder.path(), "REC\n");
    EXPECT_EQ(second.status, 0);
    // The comparison covers the complete output, so a second run that analysed the recording again
    // would fail here. The refusal still exits with 0.
    EXPECT_EQ(second.out, testing::bannerText() +
                              " \r\nFile already present as .WAV and as .QLO\r\nNothing to do\r\n");
    EXPECT_EQ(folder.read("REC.QLO"), packedFile) << r->what;
    EXPECT_EQ(folder.read("REC.WAV"), wav) << r->what;
  }
}

// A file-size limit on the real file system (it holds for the captured console output
// too, so it stays above that): in the body the disk-full stop, in the trailer the
// driver's lines; the partial file stays, and the next run refuses.
TEST(PackE2e, FullDiskOnTheRealFileSystem) {
  const Recording& r = narrowSweep();
  const Bytes wav = makeRecording(r.samples);
  const Bytes expected = expectedPacked(r.samples, r.centerBin, r.k);
  const std::string untilPacking = kSurveyStart + r.report;
  struct Case {
    std::int64_t limit;
    std::string out;
  };
  // The first limit, 1000, falls in the body, which starts at 71. The second is 2586 - 4 = 2582,
  // five bytes into the trailer that starts at 2577, so the body and its tail are already
  // complete.
  const Case cases[] = {
      {1000, untilPacking + kDiskFull},
      {static_cast<std::int64_t>(r.size) - 4,
       untilPacking + "File write error\r\nFatal Error, NO DISK SPACE?? Processing Aborted\r\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    // With its 20000 samples the recording is longer than either limit; the test writes it here,
    // and the limit goes to the program through the run's options.
    folder.write("REC.WAV", wav);
    RunOptions options;
    options.fileSizeLimit = c.limit;
    const testing::RunResult run = runQuillo(folder.path(), "REC\n", options);
    // The status is 0 even when the disk is full, so the console text and the file's length are
    // what show the failure.
    EXPECT_EQ(run.status, 0) << c.limit;
    EXPECT_EQ(run.out, c.out) << c.limit;
    // The file must hold exactly as many bytes as the limit let through. prefix() checks no
    // bounds, so a limit must not exceed the expected length.
    EXPECT_EQ(folder.read("REC.QLO"), prefix(expected, static_cast<std::size_t>(c.limit)));
    EXPECT_EQ(folder.read("REC.WAV"), wav);
    // This run has no limit: it is the partial REC.QLO left behind that makes it refuse.
    const testing::RunResult second = runQuillo(folder.path(), "REC\n");
    EXPECT_NE(second.out.find("File already present as .WAV and as .QLO\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace quillo
