// The command line as a pipe and a shell user meets it, through the real binary: "-" for
// standard input and output, results in a folder, -f, files that are not recordings, the
// shift made at the nearest step, the summary of a batch, and a terminal of its own.
#include <sndfile.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/audio_files.h"
#include "tests/support/packed_footer.h"
#include "tests/support/program_runner.h"
#include "tests/support/recording.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::classicPart;
using testing::RunOptions;
using testing::RunResult;
using testing::runQuillo;
using testing::TempFolder;

RunResult cli(const TempFolder& folder, std::vector<std::string> args, RunOptions options = {}) {
  options.args = std::move(args);
  return runQuillo(folder.path(), "", options);
}

// The command with `input` through a pipe on its standard input.
RunResult piped(const TempFolder& folder, std::vector<std::string> args, const Bytes& input) {
  RunOptions options;
  options.args = std::move(args);
  options.inputThroughPipe = true;
  return runQuillo(folder.path(), testing::toString(input), options);
}

Bytes example(const std::string& name) {
  std::ifstream in(fs::path(EXAMPLES_DIR) / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void putLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where the data chunk's size field stands in a RIFF/WAVE file, found by walking its chunks.
std::size_t dataSizeAt(const Bytes& wav) {
  std::size_t at = 12;
  while (at + 8 <= wav.size()) {
    if (std::memcmp(wav.data() + at, "data", 4) == 0) return at + 4;
    const std::uint32_t size = le32(wav, at + 4);
    at += 8 + size + (size & 1u);
  }
  return 0;
}

// The file as a program that cannot seek back writes it to a pipe: both sizes `unknown`.
Bytes streamed(Bytes wav, std::uint32_t unknown) {
  putLe32(wav, 4, unknown);
  putLe32(wav, dataSizeAt(wav), unknown);
  return wav;
}

// A 12 kHz 16-bit recording of a 700 Hz tone, as libsndfile writes it.
Bytes sixteenBit() {
  return testing::writeRecording({SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 12000, 72000,
                                  testing::toneSignal(700.0, 0.5, 12000), ""});
}

// A recording read from a pipe packs to the bytes of the same recording packed from its
// file, for sizes stated right, as 0, and as 0xFFFFFFFF (read to the end of the stream),
// classic or converted; the line names "-".
TEST(StandardStreams, PackFromAPipeAsFromTheFile) {
  struct Case {
    std::string what;
    Bytes file;
  };
  const Case cases[] = {{"classic", example("keyed.WAV")}, {"16-bit 12 kHz", sixteenBit()}};
  for (const Case& c : cases) {
    TempFolder folder;
    folder.write("rec.wav", c.file);
    ASSERT_EQ(cli(folder, {"pack", "-q", "rec.wav"}).status, 0) << c.what;
    const Bytes byName = folder.read("rec.QLO");
    for (const Bytes& input : {c.file, streamed(c.file, 0), streamed(c.file, 0xFFFFFFFFu)}) {
      TempFolder pipeFolder;
      const RunResult r = piped(pipeFolder, {"pack", "-", "-o", "y.QLO"}, input);
      ASSERT_EQ(r.status, 0) << c.what << r.err;
      // The dialogue's bytes alike; the footers differ only in the name and time kept.
      EXPECT_EQ(classicPart(pipeFolder.read("y.QLO")), classicPart(byName)) << c.what;
      EXPECT_TRUE(testing::isClassicWithFooter(pipeFolder.read("y.QLO"), classicPart(byName)));
      EXPECT_TRUE(r.out.starts_with("- -> y.QLO: ")) << r.out;
      EXPECT_EQ(pipeFolder.listing(), std::vector<std::string>{"y.QLO"});
    }
  }
}

// "-o -" (and "-" read without -o) sends the result down standard output, the same bytes as
// the file it would be, and the line then goes to standard error; /dev/stdin and
// /dev/stdout are the streams too, never names of files.
TEST(StandardStreams, ResultsDownStandardOutput) {
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  ASSERT_EQ(cli(folder, {"pack", "-q", "keyed.WAV"}).status, 0);
  ASSERT_EQ(cli(folder, {"unpack", "-q", "-o", "back.WAV", "keyed.QLO"}).status, 0);
  const Bytes packed = folder.read("keyed.QLO");
  const Bytes unpacked = folder.read("back.WAV");

  const RunResult toOut = cli(folder, {"unpack", "-o", "-", "keyed.QLO"});
  EXPECT_EQ(toOut.status, 0) << toOut.err;
  EXPECT_EQ(testing::toBytes(toOut.out), unpacked);
  EXPECT_EQ(toOut.err, "keyed.QLO -> -: narrow band at 711 Hz, factor 32, 40058 bytes\n");

  const RunResult both = piped(folder, {"unpack", "-"}, packed);
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(testing::toBytes(both.out), unpacked);

  const RunResult packOut = piped(folder, {"pack", "/dev/stdin", "-o", "/dev/stdout"},
                                  example("keyed.WAV"));
  EXPECT_EQ(packOut.status, 0) << packOut.err;
  EXPECT_TRUE(testing::isClassicWithFooter(testing::toBytes(packOut.out), classicPart(packed)));
  EXPECT_EQ(packOut.err, "/dev/stdin -> /dev/stdout: narrow band at 703 Hz, factor 32, 40058 -> " +
                             std::to_string(packOut.out.size()) + " bytes\n");
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{"back.WAV", "keyed.QLO", "keyed.WAV"}));

  // With a result down standard output, the lines of the other files go to standard
  // error too: standard output carries that result alone.
  folder.write("wide.WAV", example("wide.WAV"));
  const RunResult mixed = piped(folder, {"pack", "-", "wide.WAV"}, example("keyed.WAV"));
  EXPECT_EQ(mixed.status, 0) << mixed.err;
  EXPECT_TRUE(testing::isClassicWithFooter(testing::toBytes(mixed.out), classicPart(packed)));
  EXPECT_NE(mixed.err.find("wide.WAV -> wide.QLO: wide band, factor 2, "), std::string::npos);
  fs::remove(folder / "wide.WAV");
  fs::remove(folder / "wide.QLO");

  // Two FILEs cannot both be standard input, nor two results standard output.
  EXPECT_EQ(cli(folder, {"unpack", "-", "-"}).err,
            "quillo: standard input (-) can be read once only (see quillo --help)\n");
  EXPECT_EQ(cli(folder, {"unpack", "-o", "-", "keyed.QLO", "keyed.QLO"}).status, 2);
}

// A resampled WAV written to a pipe states its exact sizes: the RIFF size is the file less
// 8 bytes, and the data chunk holds every byte after its header, 2 for each sample.
TEST(StandardStreams, AWavDownAPipeCarriesItsSizes) {
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  ASSERT_EQ(cli(folder, {"pack", "-q", "keyed.WAV"}).status, 0);
  const RunResult r = cli(folder, {"unpack", "-o", "-", "--rate", "48000", "keyed.QLO"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes wav = testing::toBytes(r.out);
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
  const std::size_t sizeAt = dataSizeAt(wav);
  ASSERT_NE(sizeAt, 0u);
  EXPECT_EQ(le32(wav, sizeAt), wav.size() - (sizeAt + 4));
  // Five seconds at 48 kHz, within a block of the resampler's edges.
  EXPECT_NEAR(static_cast<double>(le32(wav, sizeAt)) / 2, 5.0 * 48000, 1024);
  EXPECT_EQ(r.err.substr(0, 40), "keyed.QLO -> -: narrow band at 711 Hz, f");

  // A recording packed with sizes its program could not know: unpacked to a file it
  // carries them as they were, as the dialogue writes it; down a pipe, the sizes it has.
  folder.write("streamed.WAV", streamed(example("keyed.WAV"), 0xFFFFFFFFu));
  ASSERT_EQ(cli(folder, {"pack", "-q", "streamed.WAV"}).status, 0);
  ASSERT_EQ(cli(folder, {"unpack", "-q", "-o", "file.WAV", "streamed.QLO"}).status, 0);
  const Bytes file = folder.read("file.WAV");
  ASSERT_GT(file.size(), 58u);
  EXPECT_EQ(le32(file, 4), 0xFFFFFFFFu);
  Bytes sized = file;
  putLe32(sized, 4, static_cast<std::uint32_t>(file.size() - 8));
  putLe32(sized, dataSizeAt(file), static_cast<std::uint32_t>(file.size() - (dataSizeAt(file) + 4)));
  const RunResult exact = cli(folder, {"unpack", "-o", "-", "streamed.QLO"});
  ASSERT_EQ(exact.status, 0) << exact.err;
  EXPECT_EQ(testing::toBytes(exact.out), sized);
}

// sox writes a WAV stream into the pipe and plays one back from it.
TEST(StandardStreams, WithSoxThroughAShell) {
  if (std::system("command -v sox > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  const RunResult r = testing::runShell(
      folder.path(),
      // No dither (-D), so that both of sox's runs write the same samples.
      "sox -D keyed.WAV -t wav -e signed -b 16 -r 16000 - | \"$QUILLO\" pack - -o y.QLO && "
      "sox -D keyed.WAV -e signed -b 16 -r 16000 file.wav && \"$QUILLO\" pack -q file.wav && "
      "\"$QUILLO\" unpack -o - y.QLO | sox -t wav - -n stat 2> stat.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(classicPart(folder.read("y.QLO")), classicPart(folder.read("file.QLO")));
  // Back in the recording's own format: five seconds at 16 kHz.
  const std::string stat = testing::toString(folder.read("stat.txt"));
  EXPECT_NE(stat.find("Samples read:             80000"), std::string::npos) << stat;
}

// A named pipe given as a FILE (as a shell's <(...) gives one) is read through a copy.
TEST(StandardStreams, ANamedPipeAsAFile) {
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  const RunResult r = testing::runShell(
      folder.path(),
      "mkfifo in.wav && (cat keyed.WAV > in.wav &) && \"$QUILLO\" pack -o y.QLO in.wav && "
      "\"$QUILLO\" pack -q keyed.WAV && rm in.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "in.wav -> y.QLO: narrow band at 703 Hz, factor 32, 40058 -> " +
                       std::to_string(folder.read("y.QLO").size()) + " bytes\n");
  EXPECT_EQ(classicPart(folder.read("y.QLO")), classicPart(folder.read("keyed.QLO")));
}

// Binary data is not written to a terminal, and a terminal is not read as a recording.
TEST(StandardStreams, NoBinaryOnATerminal) {
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  ASSERT_EQ(cli(folder, {"pack", "-q", "keyed.WAV"}).status, 0);
  const auto never = [](const std::string&) { return false; };
  const RunResult out = testing::runOnTerminal(folder.path(), {"unpack", "-o", "-", "keyed.QLO"}, never);
  EXPECT_EQ(out.status, 2);
  EXPECT_EQ(out.out,
            "quillo: keyed.QLO: binary data is not written to a terminal; redirect it (> NAME) or "
            "pipe it (| aplay)\r\n");
  const RunResult in = testing::runOnTerminal(folder.path(), {"pack", "-", "-o", "x.QLO"}, never);
  EXPECT_EQ(in.status, 2);
  EXPECT_NE(in.out.find("quillo: -: standard input is a terminal;"), std::string::npos) << in.out;
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{"keyed.QLO", "keyed.WAV"}));
}

// A packed file given to pack (by its name, or by its content under another name), and a
// file that is no recording, are refused with status 2; --raw packs any bytes, and a
// headerless file named .WAV is a classic recording, as the dialogue takes it.
TEST(RecognisedInputs, PackedFilesAndNonRecordings) {
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  ASSERT_EQ(cli(folder, {"pack", "-q", "keyed.WAV"}).status, 0);
  folder.write("disguised.wav", folder.read("keyed.QLO"));
  folder.write("notes.txt", testing::toBytes("Field day on Saturday, 14:00 UTC\n"));
  const Bytes keyed = example("keyed.WAV");
  const Bytes samples(keyed.begin() + 58, keyed.end());
  folder.write("headerless.raw", samples);
  folder.write("headerless.WAV", samples);

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"pack", "keyed.QLO"}, "quillo: keyed.QLO: already packed; use quillo unpack\n"},
      {{"pack", "-o", "again.QLO", "disguised.wav"},
       "quillo: disguised.wav: already packed; use quillo unpack\n"},
      {{"pack", "notes.txt"},
       "quillo: notes.txt: not a recording quillo reads (use --raw to pack any bytes as 8-bit "
       "samples)\n"},
      {{"info", "notes.txt"},
       "quillo: notes.txt: not a recording quillo reads (use --raw to pack any bytes as 8-bit "
       "samples)\n"},
      {{"pack", "headerless.raw"},
       "quillo: headerless.raw: not a recording quillo reads (use --raw to pack any bytes as "
       "8-bit samples)\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = cli(folder, c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 2) << c.err;
  }
  // info knows a packed file by its content too.
  const RunResult info = cli(folder, {"info", "disguised.wav"});
  EXPECT_TRUE(info.out.starts_with("disguised.wav: packed, narrow band at 711 Hz")) << info.out;

  ASSERT_EQ(cli(folder, {"pack", "-q", "headerless.WAV"}).status, 0);
  ASSERT_EQ(cli(folder, {"pack", "-q", "--raw", "-o", "raw.QLO", "headerless.raw"}).status, 0);
  EXPECT_EQ(classicPart(folder.read("raw.QLO")), classicPart(folder.read("headerless.QLO")));
  // The dialogue packs the headerless file to the same bytes.
  TempFolder dialogue;
  dialogue.write("headerless.WAV", samples);
  ASSERT_EQ(runQuillo(dialogue.path(), "headerless\n").status, 0);
  EXPECT_EQ(dialogue.read("headerless.QLO"), classicPart(folder.read("headerless.QLO")));
}

// -o DIR/ (or an existing folder) puts each result there under its usual name; a second
// input of the same base name finds its result taken; a folder that is not there is
// reported, and a name whose extension is not what is written is refused.
TEST(Folders, ResultsInAFolder) {
  TempFolder folder;
  fs::create_directories(folder / "a");
  fs::create_directories(folder / "b");
  fs::create_directories(folder / "out");
  folder.write("a/keyed.WAV", example("keyed.WAV"));
  folder.write("b/keyed.WAV", example("wide.WAV"));
  folder.write("wide.WAV", example("wide.WAV"));

  const RunResult r = cli(folder, {"pack", "-o", "out/", "a/keyed.WAV", "wide.WAV", "b/keyed.WAV"});
  EXPECT_EQ(r.status, 2);
  const std::uintmax_t keyedSize = fs::file_size(folder / "out/keyed.QLO");
  const std::uintmax_t wideSize = fs::file_size(folder / "out/wide.QLO");
  EXPECT_EQ(r.out, "a/keyed.WAV -> out/keyed.QLO: narrow band at 703 Hz, factor 32, 40058 -> " +
                       std::to_string(keyedSize) + " bytes\n" +
                       "wide.WAV -> out/wide.QLO: wide band, factor 2, 40058 -> " +
                       std::to_string(wideSize) + " bytes\n");
  EXPECT_EQ(r.err, "quillo: b/keyed.WAV: out/keyed.QLO already exists, not overwritten\n"
                   "quillo: 3 files: 2 packed, 0 refused, 1 failed; 80116 bytes in, " +
                       std::to_string(keyedSize + wideSize) + " bytes out\n");
  EXPECT_EQ(classicPart(folder.read("out/keyed.QLO")).size(), 2586u);

  // An existing folder without the slash; unpack into it.
  const RunResult u = cli(folder, {"unpack", "-q", "-o", "a", "out/wide.QLO"});
  EXPECT_EQ(u.status, 0) << u.err;
  EXPECT_EQ(fs::file_size(folder / "a/wide.WAV"), 40058u);

  const RunResult missing = cli(folder, {"pack", "-o", "nowhere/", "wide.WAV"});
  EXPECT_EQ(missing.err,
            "quillo: wide.WAV: cannot create nowhere/wide.QLO: No such file or directory\n");
  EXPECT_EQ(missing.status, 2);

  const RunResult flac = cli(folder, {"unpack", "-o", "back.flac", "out/wide.QLO"});
  EXPECT_EQ(flac.err,
            "quillo: out/wide.QLO: back.flac would hold WAV audio: give it the extension .WAV "
            "(any case) or none, or convert the result with another program\n");
  EXPECT_EQ(flac.status, 2);
  const RunResult packedAsWav = cli(folder, {"pack", "-o", "x.wav", "wide.WAV"});
  EXPECT_EQ(packedAsWav.status, 2);
  EXPECT_FALSE(folder.exists("back.flac"));
  EXPECT_FALSE(folder.exists("x.wav"));
  // Several files and -o that is no folder.
  EXPECT_EQ(cli(folder, {"pack", "-o", "x.QLO", "wide.WAV", "a/keyed.WAV"}).err,
            "quillo: option '-o' names the result of one file only (see quillo --help)\n");
}

// -f replaces an existing result in one step: the old file stays whole (a second name for
// it still holds the old bytes), the new one appears whole; without -f nothing changes.
TEST(Force, ReplacesWholeAndAtOnce) {
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  const Bytes old = testing::toBytes("an older result");
  folder.write("keyed.QLO", old);
  fs::create_hard_link(folder / "keyed.QLO", folder / "kept.QLO");

  const RunResult refused = cli(folder, {"pack", "keyed.WAV"});
  EXPECT_EQ(refused.err, "quillo: keyed.WAV: keyed.QLO already exists, not overwritten\n");
  EXPECT_EQ(folder.read("keyed.QLO"), old);

  const RunResult forced = cli(folder, {"pack", "-qf", "keyed.WAV"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(classicPart(folder.read("keyed.QLO")).size(), 2586u);
  EXPECT_EQ(folder.read("kept.QLO"), old);
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{"kept.QLO", "keyed.QLO", "keyed.WAV"}));

  // A folder in the result's place is not replaced.
  fs::create_directories(folder / "wide.QLO");
  folder.write("wide.WAV", example("wide.WAV"));
  const RunResult folderInTheWay = cli(folder, {"pack", "--force", "wide.WAV"});
  EXPECT_EQ(folderInTheWay.err, "quillo: wide.WAV: wide.QLO is a folder, not replaced\n");
  EXPECT_TRUE(fs::is_directory(folder / "wide.QLO"));
}

// A shift that is no whole number of 7.8125 Hz steps is made at the nearest step, with a
// notice; the result is the dialogue's for the whole hertz that make the same steps.
TEST(Shift, RoundedToTheNearestStepWithANotice) {
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  ASSERT_EQ(cli(folder, {"pack", "-q", "keyed.WAV"}).status, 0);
  const Bytes packed = folder.read("keyed.QLO");
  struct Case {
    std::string shift;
    std::string dialogueShift;  // ceil(steps × 7.8125), away from zero
    std::string notice;
  };
  const Case cases[] = {
      {"300", "297", "shift 300 Hz rounded to 296.875 Hz"},    // 38.4 steps
      {"5", "8", "shift 5 Hz rounded to 7.8125 Hz"},           // 0.64 steps
      {"-4", "-8", "shift -4 Hz rounded to -7.8125 Hz"},       // -0.512 steps
      {"3", "0", "shift 3 Hz rounded to 0 Hz"},                // 0.384 steps
      {"500", "500", ""},                                      // 64 steps exactly
  };
  for (const Case& c : cases) {
    TempFolder u;
    u.write("keyed.QLO", packed);
    const RunResult r = cli(u, {"unpack", "--shift", c.shift, "keyed.QLO"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.notice.empty() ? std::string()
                                      : "quillo: keyed.QLO: " + c.notice +
                                            ", the nearest whole number of 7.8125 Hz steps\n");
    TempFolder d;
    d.write("keyed.QLO", packed);
    ASSERT_EQ(runQuillo(d.path(), "keyed\n" + c.dialogueShift + "\n").status, 0);
    EXPECT_EQ(u.read("keyed.WAV"), d.read("keyed.WAV")) << c.shift;
  }
  // The dialogue itself keeps truncating toward zero: its 5 is no step (the command
  // line's 0), its -12 one step down (-1.536 steps; the command line's -8).
  struct Truncated {
    std::string dialogueShift;
    std::string commandLineShift;
  };
  for (const Truncated& t : {Truncated{"5", "0"}, Truncated{"-12", "-8"}, Truncated{"7", "0"}}) {
    TempFolder u;
    u.write("keyed.QLO", packed);
    ASSERT_EQ(cli(u, {"unpack", "--shift", t.commandLineShift, "keyed.QLO"}).status, 0);
    TempFolder d;
    d.write("keyed.QLO", packed);
    ASSERT_EQ(runQuillo(d.path(), "keyed\n" + t.dialogueShift + "\n").status, 0);
    EXPECT_EQ(u.read("keyed.WAV"), d.read("keyed.WAV")) << t.dialogueShift;
  }
}

// Ctrl-C on a terminal: the progress line is wiped, one line says which file was
// interrupted and that nothing was written for it, and the program ends as the signal
// ends it (status 130 in the shell); nothing is left behind.
TEST(Terminal, CtrlCSaysSoAndLeavesNothing) {
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  // quillo is the terminal's own process (the shell's exec), reading a named pipe. The
  // feeder says "fed" once quillo has read part of a recording (more than a pipe holds, so
  // quillo is reading by then), lets go of the terminal, and keeps the pipe open for as
  // long as quillo runs.
  folder.write("long.WAV", testing::makeRecording(testing::tone(400000, 700.0, 60.0)));
  const auto fed = [](const std::string& shown) { return shown.find("fed") != std::string::npos; };
  const RunResult r = testing::runOnTerminal(
      folder.path(),
      {"mkfifo fifo; (head -c 300000 long.WAV; echo fed >&2; exec 2>/dev/null; "
       "while kill -0 $$; do sleep 0.1; done) > fifo & exec \"$QUILLO\" pack - -o y.QLO < fifo"},
      fed, true);
  EXPECT_TRUE(r.signal == SIGINT || r.status == 130) << r.status << " " << r.signal;
  EXPECT_NE(r.out.find("\r\x1b[Kquillo: -: interrupted; nothing was written for it\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{"fifo", "keyed.WAV", "long.WAV"}));
}

// A folder that cannot be written is reported before the survey: on a terminal no
// progress line comes before the report.
TEST(Terminal, AnUnwritableFolderIsToldBeforeTheSurvey) {
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  const auto never = [](const std::string&) { return false; };
  const RunResult r = testing::runOnTerminal(folder.path(), {"pack", "-o", "none/", "keyed.WAV"}, never);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "quillo: keyed.WAV: cannot create none/keyed.QLO: No such file or directory\r\n");
}

}  // namespace
}  // namespace quillo
