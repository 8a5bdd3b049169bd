// The real binary unpacking hand-made .QLO files: the header checks, the frequency-shift
// dialogue, and what the result file holds on every way out.
#include <climits>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/program_runner.h"
#include "tests/unpack/packed_file_builder.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::narrowPackedFile;
using testing::noiseBytes;
using testing::RunOptions;
using testing::runQuillo;
using testing::TempFolder;
using testing::wavHeaderFor;
using testing::widePackedFile;

// Runs the binary on small packed files built in memory and compares its console text, exit status
// and result file with exact expectations. Most tests go through unpackFile, which gives every run
// its own folder and hands back an Unpacked; the expected output is then joined from these text
// pieces in the order the program prints them. Two kinds of failure are kept apart throughout:
// problems the program reports itself end with a message on stdout and status 0, while a bad reply
// or a body that runs out ends with text on stderr and status 1.
const std::string kStart = testing::bannerText() + " \r\n";
const std::string kReadError = "QLO file read error\r\nFatal Error, Processing Aborted\r\n";
const std::string kComplete = "Unpacking complete\r\n";
// This follows the line that shows the new centre, so a refused run has that line where a good run
// has it too.
const std::string kIllegalCenter =
    "Illegal center frequency\r\nFatal Error, Processing Aborted\r\n";
// The numbers are right-aligned in fixed fields: the centre takes five characters, so the space
// before 1500 belongs to the field, and the pack rate takes four. The centre in Hz is the bin
// times 8000 / 1024, so bin 192 gives 1500.
const std::string kDialogue1500 =
    "Narrow band signal at 1500Hz. Pack rate   4\r\n"
    "Enter frequency shift. 0 or ENTER for original signal\r\n";

// The outcome of one run, copied out of the temporary folder so that a test can look at it after
// the folder is out of scope.
struct Unpacked {
  testing::RunResult run;
  // Kept apart from wav because an empty result file is a valid outcome in some tests, and the
  // bytes alone do not say that the file was created.
  bool wavExists = false;
  Bytes wav;
};

// Unpacks `qlo` as T.QLO with the file name and then `replies` on the input.
Unpacked unpackFile(const Bytes& qlo, const std::string& replies, const RunOptions& options = {}) {
  TempFolder folder;
  folder.write("T.QLO", qlo);
  Unpacked result;
  // The first input line names the file without its extension. Whatever is in replies comes after
  // it, so an empty string means the input ends right after the name.
  result.run = runQuillo(folder.path(), "T\n" + replies, options);
  result.wavExists = folder.exists("T.WAV");
  result.wav = folder.read("T.WAV");
  // Checked here so that every run through this helper, failing ones included, also proves that
  // the source is left alone.
  EXPECT_EQ(folder.read("T.QLO"), qlo) << "the packed file is never changed";
  return result;
}

// length must not exceed the size of bytes, since the end iterator is computed without a check.
// Callers assert the size first or use lengths below the header size.
Bytes prefix(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// 64 samples at centre bin 192 (1500 Hz), P = 4: 17 pairs.
const std::int32_t kSamples = 64;
// 64 / 4 + 1 = 17 pairs of two bytes make 34 bytes. The fixed seed gives the same pairs in every
// run, so results of separate runs can be compared byte for byte.
const Bytes kPairs = noiseBytes(2 * (kSamples / 4 + 1), 3);

// Files from this helper differ only in the stored centre bin, which lets a shifted run be
// compared with an unshifted run of another file.
Bytes narrowAt(std::int32_t centerBin) { return narrowPackedFile(kSamples, centerBin, 4, kPairs); }

// Factor 2 does not just join the stored bytes by straight lines: the output starts 105, 131
// although the body starts 100, 140. The 16 samples take 8 turns, and with 3 bytes read ahead that
// is 11 bytes, so the last turns read past the 8 stored ones into the trailer.
TEST(UnpackDriverEndToEnd, WideBandFactorTwo) {
  const Bytes body = {100, 140, 120, 160, 130, 150, 128, 100};
  Unpacked got = unpackFile(widePackedFile(16, '2', body), "");
  EXPECT_EQ(got.run.out, kStart +
                             "Unpacked file size will be      74 bytes\r\n"
                             "Expand size by a factor of   2\r\n" +
                             kComplete);
  EXPECT_EQ(got.run.err, "");
  EXPECT_EQ(got.run.status, 0);
  Bytes expected = wavHeaderFor(16);
  Bytes samples = {105, 131, 132, 118, 123, 144, 152, 144, 132, 134, 128, 150, 165, 128, 96, 100};
  expected.insert(expected.end(), samples.begin(), samples.end());
  EXPECT_EQ(got.wav, expected);
}

// Factors 3 and 4 are expanded by straight lines between stored bytes; the last group
// reaches into the trailer (bytes of 128).
TEST(UnpackDriverEndToEnd, WideBandFactorsThreeAndFour) {
  struct Case {
    std::uint8_t factor;
    Bytes body;
    std::int32_t sampleCount;
    std::string shownSize;
    Bytes samples;
  };
  // The step from the left byte is truncated toward zero. From 100 to 90 at factor 4 the offsets
  // are -2.5, -5 and -7.5, giving 98, 95 and 93. From 90 to the trailer's 128 the first offset is
  // 9.5, giving 99. The counts 7 and 6 are not multiples of their factors, so the last group must
  // be cut short.
  const Case cases[] = {
      {'3', {0, 30, 60}, 7, "      65", {0, 10, 20, 30, 40, 50, 60}},
      {'4', {100, 90}, 6, "      64", {100, 98, 95, 93, 90, 99}},
  };
  for (const Case& c : cases) {
    Unpacked got = unpackFile(widePackedFile(c.sampleCount, c.factor, c.body), "");
    EXPECT_EQ(got.run.out, kStart + "Unpacked file size will be" + c.shownSize + " bytes\r\n" +
                               "Expand size by a factor of   " + std::string(1, char(c.factor)) +
                               "\r\n" + kComplete);
    Bytes expected = wavHeaderFor(c.sampleCount);
    expected.insert(expected.end(), c.samples.begin(), c.samples.end());
    EXPECT_EQ(got.wav, expected) << c.factor;
  }
}

TEST(UnpackDriverEndToEnd, NarrowBandWithoutShift) {
  Unpacked got = unpackFile(narrowAt(192), "\n");
  EXPECT_EQ(got.run.out, kStart + "Unpacked file size will be     122 bytes\r\n" + kDialogue1500 +
                             "New center frequency is 1500Hz\r\n" + kComplete);
  EXPECT_EQ(got.run.status, 0);
  // This has to be fatal: the prefix and the index below would read past the end of a shorter
  // result.
  ASSERT_EQ(got.wav.size(), 58u + kSamples);
  EXPECT_EQ(prefix(got.wav, 58), wavHeaderFor(kSamples));
  // 128 is the zero level of unsigned 8-bit samples, so the output starts from silence although
  // the pairs are noise.
  EXPECT_EQ(got.wav[58], 128);
}

// The reply in Hz becomes whole bins, truncated toward zero; the new centre is shown,
// and a shifted file is the file stored at the new centre.
TEST(UnpackDriverEndToEnd, FrequencyShiftDialogue) {
  struct Case {
    std::string reply;
    std::string shown;       // the I5 field of the new centre
    std::int32_t sameAsBin;  // the stored centre that gives the same result without shift
  };
  // A bin is 7.8125 Hz wide, so the shift in bins is the reply times 0.128. A reply of 7 gives
  // 0.896 and moves nothing, 8 gives 1.024 and moves one bin, and 100 gives 12.8, cut to 12: bin
  // 204, shown as 1593. In the last case the number ends at the eighth character and the letters
  // after it are ignored, while a letter within the first eight is an error, as a later test
  // shows.
  const Case cases[] = {
      {"", " 1500", 192},     {"0", " 1500", 192},   {"7", " 1500", 192},
      {"-7", " 1500", 192},   {"8", " 1507", 193},   {"-8", " 1492", 191},
      {"100", " 1593", 204},  {"500", " 2000", 256}, {"-500", " 1000", 128},
      {"2493", " 3992", 511}, {"-1500", "    0", 0}, {"     -16xyz", " 1484", 190},
  };
  for (const Case& c : cases) {
    Unpacked got = unpackFile(narrowAt(192), c.reply + "\n");
    EXPECT_EQ(got.run.out, kStart + "Unpacked file size will be     122 bytes\r\n" + kDialogue1500 +
                               "New center frequency is" + c.shown + "Hz\r\n" + kComplete)
        << c.reply;
    // The reference run stores the target bin and answers with an empty line, so both runs should
    // mix with the same carrier and agree in every byte.
    Unpacked reference = unpackFile(narrowAt(c.sameAsBin), "\n");
    EXPECT_EQ(got.wav, reference.wav) << c.reply;
    ASSERT_EQ(got.wav.size(), 58u + kSamples);
  }
  // Without this check the comparisons above would also pass if the centre had no effect on the
  // samples.
  EXPECT_NE(unpackFile(narrowAt(192), "8\n").wav, unpackFile(narrowAt(192), "\n").wav);
}

// A refused centre is shown first; the result file keeps the header only.
TEST(UnpackDriverEndToEnd, CentreOutsideTheBandIsRefused) {
  struct Case {
    std::int32_t storedBin;
    std::string reply;
    std::string dialogue;  // the I5 field of the stored centre
    std::string shown;     // the I5 field of the new centre
  };
  // Bins 0 to 511 are accepted, so 512 and -1 are the nearest refused values on each side. The
  // extreme stored bins also need the conversion to Hz done in more than 32 bits: INT32_MAX times
  // 8000 would wrap to -8000 and show -7 instead of the stars that mark a number too wide for its
  // field.
  const Case cases[] = {
      {192, "2500", " 1500", " 4000"},      // bin 512
      {192, "-1508", " 1500", "   -7"},     // bin -1
      {192, "99999999", " 1500", "*****"},  // bin 12800191
      {192, "-9999999", " 1500", "*****"},  {INT32_MAX, "0", "*****", "*****"},
      {INT32_MIN, "-99", "*****", "*****"}, {-1, "", "   -7", "   -7"},
      {512, "", " 4000", " 4000"},
  };
  for (const Case& c : cases) {
    Unpacked got = unpackFile(narrowAt(c.storedBin), c.reply + "\n");
    EXPECT_EQ(got.run.out, kStart + "Unpacked file size will be     122 bytes\r\n" +
                               "Narrow band signal at" + c.dialogue + "Hz. Pack rate   4\r\n" +
                               "Enter frequency shift. 0 or ENTER for original signal\r\n" +
                               "New center frequency is" + c.shown + "Hz\r\n" + kIllegalCenter)
        << c.storedBin << ' ' << c.reply;
    EXPECT_EQ(got.run.status, 0);
    // The header is written before the dialogue, so a refusal leaves exactly those 58 bytes.
    EXPECT_EQ(got.wav, wavHeaderFor(kSamples)) << c.reply;
  }
}

// A stored centre out of range is fine when the shift brings it back in.
TEST(UnpackDriverEndToEnd, ShiftBringsAStoredCentreIntoRange) {
  // Only the sum is checked against the range: 8 Hz is one bin, and -1 + 1 = 0 is the lowest
  // centre allowed. Checking the stored bin on its own would refuse this file.
  Unpacked got = unpackFile(narrowAt(-1), "8\n");
  EXPECT_EQ(got.run.out, kStart + "Unpacked file size will be     122 bytes\r\n" +
                             "Narrow band signal at   -7Hz. Pack rate   4\r\n" +
                             "Enter frequency shift. 0 or ENTER for original signal\r\n" +
                             "New center frequency is    0Hz\r\n" + kComplete);
  EXPECT_EQ(got.wav, unpackFile(narrowAt(0), "\n").wav);
}

TEST(UnpackDriverEndToEnd, ReplyThatIsNoNumberOrMissingEndsWithTheIoReport) {
  // The last entry sends no reply at all, so the input ends at the prompt. That differs from a
  // bare newline, which counts as a shift of 0.
  const std::string replies[] = {"12a\n", "x\n", "--5\n", ""};
  for (const std::string& reply : replies) {
    Unpacked got = unpackFile(narrowAt(192), reply);
    EXPECT_EQ(got.run.out, kStart + "Unpacked file size will be     122 bytes\r\n" + kDialogue1500)
        << reply;
    // Only the presence of a report is checked, not its wording.
    EXPECT_NE(got.run.err, "") << reply;
    EXPECT_EQ(got.run.status, 1) << reply;
    EXPECT_EQ(got.wav, wavHeaderFor(kSamples)) << reply;
  }
}

// A file that ends inside a header field: the size line only once sampleCount is whole,
// the result empty until the WavHeader is whole, then the header alone.
TEST(UnpackDriverEndToEnd, FileEndingInsideTheHeader) {
  const Bytes narrow = narrowAt(192);
  const Bytes wide = widePackedFile(kSamples, '2', Bytes(32, 128));
  struct Case {
    const Bytes* file;
    std::size_t length;
  };
  // The lengths sit around the field borders: sampleCount fills bytes 0 to 3, the WAV header 4 to
  // 61 and the mode byte 62. A narrow file then has the centre bin in 63 to 66 and the pack factor
  // in 67 to 70, while a wide file has a single factor byte at 63. Each length therefore leaves
  // some field incomplete.
  const Case cases[] = {
      {&narrow, 0},  {&narrow, 3},  {&narrow, 4},  {&narrow, 30}, {&narrow, 61}, {&narrow, 62},
      {&narrow, 63}, {&narrow, 66}, {&narrow, 67}, {&narrow, 70}, {&wide, 62},   {&wide, 63},
  };
  for (const Case& c : cases) {
    Unpacked got = unpackFile(prefix(*c.file, c.length), "\n");
    std::string sizeLine = c.length >= 4 ? "Unpacked file size will be     122 bytes\r\n" : "";
    EXPECT_EQ(got.run.out, kStart + sizeLine + kReadError) << c.length;
    // A file that ends inside the header is reported by the program itself with status 0, unlike
    // one that ends inside the body, which gives status 1.
    EXPECT_EQ(got.run.status, 0);
    // Holds even for an empty packed file, so the result is created before the first field is
    // read.
    EXPECT_TRUE(got.wavExists);
    EXPECT_EQ(got.wav, c.length >= 62 ? wavHeaderFor(kSamples) : Bytes{}) << c.length;
  }
}

TEST(UnpackDriverEndToEnd, ModeAndWideFactorAreCheckedExactly) {
  struct Case {
    std::uint8_t mode;
    std::uint8_t factor;
    std::string lines;
  };
  const std::string modeInvalid = "Pack mode invalid\r\nFatal Error, Processing Aborted\r\n";
  const std::string factorInvalid =
      "Invalid packing factor (wide band)\r\nFatal Error, Processing Aborted\r\n";
  // Lower-case letters are not accepted as modes. The factor is a character, so the plain number 2
  // is refused, and so is 0xB2, which is the character 2 (0x32) with the top bit set; a check that
  // masks that bit or converts digits loosely would let it through.
  const Case cases[] = {
      {'n', '2', modeInvalid},    {'w', '2', modeInvalid},   {'X', '2', modeInvalid},
      {0, '2', modeInvalid},      {'W', '1', factorInvalid}, {'W', '5', factorInvalid},
      {'W', '0', factorInvalid},  {'W', 'W', factorInvalid}, {'W', 2, factorInvalid},
      {'W', 0xB2, factorInvalid},
  };
  for (const Case& c : cases) {
    Bytes file = widePackedFile(kSamples, c.factor, Bytes(32, 128));
    // Offset 62 is the mode byte, after 4 bytes of sampleCount and 58 of WAV header. The builder
    // writes a valid mode, so it is replaced here.
    file[62] = c.mode;
    Unpacked got = unpackFile(file, "\n");
    EXPECT_EQ(got.run.out, kStart + "Unpacked file size will be     122 bytes\r\n" + c.lines)
        << int(c.mode) << ' ' << int(c.factor);
    EXPECT_EQ(got.run.status, 0);
    EXPECT_EQ(got.wav, wavHeaderFor(kSamples));
  }
}

// Factors the tracks cannot serve are refused before the dialogue.
TEST(UnpackDriverEndToEnd, NarrowFactorOutsideTwoTo1365IsRefused) {
  // 1 and 1366 lie just outside the accepted range. Zero and the negative values must be caught
  // before the factor is used as a divisor or a block length.
  const std::int32_t factors[] = {0, 1, 1366, -5, INT32_MAX, INT32_MIN};
  for (std::int32_t factor : factors) {
    Unpacked got = unpackFile(narrowPackedFile(kSamples, 192, factor, kPairs), "\n");
    EXPECT_EQ(got.run.out, kStart + "Unpacked file size will be     122 bytes\r\n" +
                               "Invalid packing factor (narrow band)\r\n" +
                               "Fatal Error, Processing Aborted\r\n")
        << factor;
    EXPECT_EQ(got.run.status, 0);
    EXPECT_EQ(got.wav, wavHeaderFor(kSamples)) << factor;
  }
}

TEST(UnpackDriverEndToEnd, NarrowFactorsAtTheLimitsAreUnpacked) {
  struct Case {
    std::int32_t factor;
    std::string rate;  // the I4 field
  };
  const Case cases[] = {{2, "   2"}, {1365, "1365"}};
  for (const Case& c : cases) {
    const std::int32_t n = 3000;
    // One pair more than the whole blocks: 1501 pairs for factor 2 and 3 for factor 1365. In the
    // second case 3000 is two blocks and 270 samples, so the size check below also proves that the
    // last block is cut to the sample count.
    Bytes pairs = noiseBytes(2 * (n / c.factor + 1), 9);
    Unpacked got = unpackFile(narrowPackedFile(n, 100, c.factor, pairs), "\n");
    EXPECT_EQ(got.run.out, kStart + "Unpacked file size will be    3058 bytes\r\n" +
                               "Narrow band signal at  781Hz. Pack rate" + c.rate + "\r\n" +
                               "Enter frequency shift. 0 or ENTER for original signal\r\n" +
                               "New center frequency is  781Hz\r\n" + kComplete);
    EXPECT_EQ(got.wav.size(), 58u + n);
  }
}

TEST(UnpackDriverEndToEnd, ResultNameTakenByAFolder) {
  TempFolder folder;
  const Bytes qlo = narrowAt(192);
  folder.write("T.QLO", qlo);
  fs::create_directory(folder / "T.WAV");
  auto result = runQuillo(folder.path(), "T\n\n");
  // There is no size line: creating the result fails before sampleCount is shown.
  EXPECT_EQ(result.out, kStart + "Could not create .WAV file\r\n" +
                            "Fatal Error, NO DISK SPACE?? Processing Aborted\r\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fs::is_empty(folder / "T.WAV"));
  EXPECT_EQ(folder.read("T.QLO"), qlo);
}

// The disk fills up inside the 58-byte header: what fitted stays.
TEST(UnpackDriverEndToEnd, HeaderThatDoesNotFitOnTheDisk) {
  const std::int64_t limits[] = {0, 30, 57};
  for (std::int64_t limit : limits) {
    RunOptions options;
    // The limit caps how far a file can grow during the run, which stands in for a full disk
    // without needing one.
    options.fileSizeLimit = limit;
    Unpacked got = unpackFile(narrowAt(192), "\n", options);
    EXPECT_EQ(got.run.out, kStart + "Unpacked file size will be     122 bytes\r\n" +
                               "Could not write to WAV file\r\n" +
                               "Fatal Error, NO DISK SPACE?? Processing Aborted\r\n");
    EXPECT_EQ(got.run.status, 0);
    EXPECT_EQ(got.wav, prefix(wavHeaderFor(kSamples), static_cast<std::size_t>(limit)));
  }
}

TEST(UnpackDriverEndToEnd, DiskFullWhileUnpacking) {
  const std::int32_t n = 100000;
  const std::string diskFull =
      "\r\n Could not write to disk - disk full ?\r\nStop - Program terminated.\r\n";
  RunOptions options;
  // Leaves room for the header and 1000 samples, far fewer than the 100000 requested, so the write
  // fails in the middle of the body.
  options.fileSizeLimit = 58 + 1000;

  Unpacked wide = unpackFile(widePackedFile(n, '2', noiseBytes(n / 2, 4)), "", options);
  // The message's own leading line break ends the line before it, so the factor line is given here
  // without one.
  EXPECT_EQ(wide.run.out, kStart + "Unpacked file size will be  100058 bytes\r\n" +
                              "Expand size by a factor of   2" + diskFull);
  EXPECT_EQ(wide.run.status, 0);
  // The file must reach the limit exactly: the part of a failing write that still fits is kept.
  EXPECT_EQ(wide.wav.size(), 1058u);

  Unpacked narrow =
      unpackFile(narrowPackedFile(n, 192, 4, noiseBytes(2 * (n / 4 + 1), 4)), "\n", options);
  // The body has 25001 pairs, enough for all samples, so running out of input cannot be the reason
  // for stopping.
  EXPECT_EQ(narrow.run.out, kStart + "Unpacked file size will be  100058 bytes\r\n" +
                                kDialogue1500 + "New center frequency is 1500Hz" + diskFull);
  EXPECT_EQ(narrow.run.status, 0);
  EXPECT_EQ(narrow.wav.size(), 1058u);
}

// The body ends before the unpacker has what it needs: the I/O report and exit 1, with
// what was written before kept on disk.
TEST(UnpackDriverEndToEnd, BodyEndingEarly) {
  Unpacked wide = unpackFile(widePackedFile(1000, '2', Bytes(100, 128)), "");
  EXPECT_EQ(wide.run.out, kStart + "Unpacked file size will be    1058 bytes\r\n" +
                              "Expand size by a factor of   2\r\n");
  EXPECT_NE(wide.run.err, "");
  EXPECT_EQ(wide.run.status, 1);
  // 3 bytes, then one per turn and two written per turn: 109 - 3 turns.
  EXPECT_EQ(wide.wav.size(), 58u + 2 * (109 - 3));

  // The 33rd byte is half a pair and produces nothing, so 16 pairs times 4 leave 64 samples. Pairs
  // of 128 carry no signal, which is why those samples are all 128.
  Unpacked narrow = unpackFile(narrowPackedFile(1000, 192, 4, Bytes(20, 128)), "\n");
  EXPECT_EQ(narrow.run.out, kStart + "Unpacked file size will be    1058 bytes\r\n" +
                                kDialogue1500 + "New center frequency is 1500Hz\r\n");
  EXPECT_NE(narrow.run.err, "");
  EXPECT_EQ(narrow.run.status, 1);
  // 33 body bytes: 16 whole pairs, each followed by a block of 4.
  EXPECT_EQ(narrow.wav, [] {
    Bytes expected = wavHeaderFor(1000);
    expected.insert(expected.end(), 64, 128);
    return expected;
  }());
}

// Counts of any value with a short body: the header alone when there is nothing to
// write, the I/O report when the body runs out; never a crash or a hang.
TEST(UnpackDriverEndToEnd, SampleCountsOfAnyValue) {
  struct Case {
    std::int32_t count;
    Bytes file;
    std::string replies;
    std::string shown;  // the I8 field of the size line
    std::string lines;  // after the size line
    int status;
  };
  const std::string expand2 = "Expand size by a factor of   2\r\n";
  const std::string dialogue0 =
      "Narrow band signal at    0Hz. Pack rate  16\r\n"
      "Enter frequency shift. 0 or ENTER for original signal\r\n"
      "New center frequency is    0Hz\r\n";
  const std::string stars = "********";
  // The size shown is the count plus 58, so -5 gives 53, and sizes too wide for eight characters
  // appear as stars. Zero and negative counts must end normally without reading a body, while
  // INT32_MAX must stop when its short body is used up.
  const Case cases[] = {
      {-5, widePackedFile(-5, '2', {}), "", "      53", expand2 + kComplete, 0},
      {0, widePackedFile(0, '2', {}), "", "      58", expand2 + kComplete, 0},
      {INT32_MIN, widePackedFile(INT32_MIN, '2', {}), "", stars, expand2 + kComplete, 0},
      {INT32_MIN, widePackedFile(INT32_MIN, '4', {}), "", stars,
       "Expand size by a factor of   4\r\n" + kComplete, 0},
      {INT32_MAX, widePackedFile(INT32_MAX, '2', Bytes(50, 128)), "", stars, expand2, 1},
      {INT32_MAX, widePackedFile(INT32_MAX, '3', Bytes(50, 128)), "", stars,
       "Expand size by a factor of   3\r\n", 1},
      {-5, narrowPackedFile(-5, 0, 16, {}), "\n", "      53", dialogue0 + kComplete, 0},
      {0, narrowPackedFile(0, 0, 16, {}), "\n", "      58", dialogue0 + kComplete, 0},
      {INT32_MIN, narrowPackedFile(INT32_MIN, 0, 16, {}), "\n", stars, dialogue0 + kComplete, 0},
      {INT32_MAX, narrowPackedFile(INT32_MAX, 0, 16, Bytes(50, 128)), "\n", stars, dialogue0, 1},
  };
  for (const Case& c : cases) {
    Unpacked got = unpackFile(c.file, c.replies);
    EXPECT_EQ(got.run.out, kStart + "Unpacked file size will be" + c.shown + " bytes\r\n" + c.lines)
        << c.count;
    EXPECT_EQ(got.run.status, c.status) << c.count;
    // Text on stderr and status 1 must come together: neither may appear without the other.
    EXPECT_EQ(got.run.err.empty(), c.status == 0) << c.count;
    // For the runs that fail, the result also holds the samples written before the body ended, so
    // it is not compared with the bare header.
    if (c.status == 0) {
      EXPECT_EQ(got.wav, wavHeaderFor(c.count)) << c.count;
    }
  }
}

}  // namespace
}  // namespace quillo
