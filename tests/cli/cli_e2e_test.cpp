// The command line through the real binary, each case in a fresh folder.
#include <sys/types.h>

#include <csignal>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/packed_footer.h"
#include "tests/support/program_runner.h"
#include "tests/support/recording.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::makeRecording;
using testing::RunOptions;
using testing::RunResult;
using testing::runQuillo;
using testing::synthesize;
using testing::TempFolder;
using testing::toneValue;

// Runs the program in the folder with args as its command line. The empty second argument is where
// the dialogue runs pass their typed answers, so here nothing is typed. options is taken by value:
// its args are replaced, while a caller's file-size limit, signal or lowered privileges stay in
// force.
RunResult cli(const TempFolder& folder, std::vector<std::string> args, RunOptions options = {}) {
  options.args = std::move(args);
  return runQuillo(folder.path(), "", options);
}

// Everything in a folder, names sorted, folders marked with a slash.
std::vector<std::string> listing(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
    names.push_back(fs::relative(entry.path(), folder.path()).string() +
                    (entry.is_directory() ? "/" : ""));
  }
  // Directory order is unspecified, while the tests compare with fixed lists. Byte order puts 'my
  // rec.QLO' before 'my rec.wav' and a folder before what it holds.
  std::sort(names.begin(), names.end());
  return names;
}

// Reads a whole example in binary mode. A file that cannot be opened gives empty bytes and no
// error here, so the failure shows only in the test that uses them.
Bytes example(const std::string& name) {
  std::ifstream in(fs::path(EXAMPLES_DIR) / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A keyed 700 Hz carrier in a little noise, `samples` long.
Bytes keyedRecording(std::int32_t samples) {
  testing::NoiseSource noise(7);
  return makeRecording(synthesize(samples, [&](std::int32_t j) {
    // 4000 samples are half a second at 8000 Hz: samples 0 to 3999 carry the tone, 4000 to 7999
    // only noise, and so on.
    const bool on = (j / 4000) % 2 == 0;
    return (on ? toneValue(j, 700.0, 80.0) : 0.0) + 3.0 * noise.next();
  }));
}

// For every file the dialogue packs, the command line writes the same bytes followed by
// a footer, and it unpacks them to the same bytes with the same shift.
TEST(CommandLineEndToEnd, SameBytesAsTheDialogue) {
  struct Case {
    std::string stem;
    std::vector<std::string> shifts;
  };
  // The wide example is tried with shift 0 alone, since a wide-band file cannot be shifted.
  const Case cases[] = {{"keyed", {"0", "500", "-300"}}, {"wide", {"0"}}};
  for (const Case& c : cases) {
    const Bytes wav = example(c.stem + ".WAV");
    TempFolder dialogue;
    dialogue.write(c.stem + ".WAV", wav);
    ASSERT_EQ(runQuillo(dialogue.path(), c.stem + "\n").status, 0);
    TempFolder command;
    command.write(c.stem + ".WAV", wav);
    ASSERT_EQ(cli(command, {"pack", c.stem + ".WAV"}).status, 0);
    // The dialogue's file has no footer, so it serves as the reference for the classic part and,
    // below, as the input of both unpackings.
    const Bytes packed = dialogue.read(c.stem + ".QLO");
    EXPECT_TRUE(testing::isClassicWithFooter(command.read(c.stem + ".QLO"), packed)) << c.stem;

    for (const std::string& shift : c.shifts) {
      TempFolder d;
      d.write(c.stem + ".QLO", packed);
      // The dialogue takes a shift only for a narrow-band file: it is answered with 'keyed' and
      // then '500', but with 'wide' alone.
      const std::string reply = c.stem == "wide" ? c.stem + "\n" : c.stem + "\n" + shift + "\n";
      ASSERT_EQ(runQuillo(d.path(), reply).status, 0);
      // A second folder, because both runs write the same name and an existing result is not
      // overwritten.
      TempFolder u;
      u.write(c.stem + ".QLO", packed);
      ASSERT_EQ(cli(u, {"unpack", "--shift", shift, c.stem + ".QLO"}).status, 0);
      EXPECT_EQ(u.read(c.stem + ".WAV"), d.read(c.stem + ".WAV")) << c.stem << " " << shift;
    }
  }
}

TEST(CommandLineEndToEnd, RealPathsManyFilesAndTheirLines) {
  TempFolder folder;
  // The dot in the folder's name must not be taken for the start of an extension: only '.wav' at
  // the end gives way to '.QLO'.
  fs::create_directories(folder / "v1.2 dir");
  folder.write("v1.2 dir/my rec.wav", example("keyed.WAV"));
  folder.write("night.2.WAV", example("hiss.WAV"));
  folder.write("wide", example("wide.WAV"));
  RunResult r = cli(folder, {"pack", "v1.2 dir/my rec.wav", "night.2.WAV", "wide"});
  // The dialogue's 2586 and 20073 bytes, each with a footer of 76 bytes and the base name.
  EXPECT_EQ(r.out,
            "v1.2 dir/my rec.wav -> v1.2 dir/my rec.QLO: narrow band at 703 Hz, factor 32, "
            "40058 -> 2672 bytes\n"
            "wide -> wide.QLO: wide band, factor 2, 40058 -> 20153 bytes\n");
  // The refused file does not stop the one after it, and its bytes are left out of the totals: 2 *
  // 40058 = 80116 in, 2672 + 20153 = 22825 out.
  EXPECT_EQ(r.err,
            "quillo: night.2.WAV: bandwidth 99 %, too wide to pack\n"
            "quillo: 3 files: 2 packed, 1 refused, 0 failed; 80116 bytes in, 22825 bytes out\n");
  // One refusal makes the status of the whole run 1, even though two files were packed.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"night.2.WAV", "v1.2 dir/",
                                                       "v1.2 dir/my rec.QLO", "v1.2 dir/my rec.wav",
                                                       "wide", "wide.QLO"}));

  RunResult u = cli(folder, {"unpack", "-o", "v1.2 dir/back.WAV", "--shift", "500",
                             "v1.2 dir/my rec.QLO"});
  EXPECT_EQ(u.out,
            "v1.2 dir/my rec.QLO -> v1.2 dir/back.WAV: narrow band at 711 Hz moved to 1211 Hz, "
            "factor 32, 40058 bytes\n");
  EXPECT_EQ(u.status, 0);
  // Shift 0 on a wide file is accepted in the test above; a shift of 100 Hz is an error.
  RunResult shifted = cli(folder, {"unpack", "--shift", "100", "wide.QLO"});
  EXPECT_EQ(shifted.err, "quillo: wide.QLO: a wide-band file cannot be shifted\n");
  EXPECT_EQ(shifted.status, 2);
}

TEST(CommandLineEndToEnd, ExistingResultsAreNeverOverwritten) {
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  // Three bytes are too short for a packed file, yet the unpacking below complains about
  // keyed.WAV: the taken name is reported before the contents are judged.
  const Bytes mine = {1, 2, 3};
  folder.write("keyed.QLO", mine);
  RunResult r = cli(folder, {"pack", "keyed.WAV"});
  EXPECT_EQ(r.err, "quillo: keyed.WAV: keyed.QLO already exists, not overwritten\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(folder.read("keyed.QLO"), mine);
  RunResult u = cli(folder, {"unpack", "keyed.QLO", "-o", "keyed.WAV"});
  EXPECT_EQ(u.err, "quillo: keyed.QLO: keyed.WAV already exists, not overwritten\n");
  EXPECT_EQ(u.status, 2);
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"keyed.QLO", "keyed.WAV"}));
}

// A failure half-way (here a file-size limit) leaves the folder as it was.
TEST(CommandLineEndToEnd, FailureHalfWayLeavesNoFile) {
  TempFolder packing;
  packing.write("keyed.WAV", example("keyed.WAV"));
  ASSERT_EQ(cli(packing, {"pack", "keyed.WAV"}).status, 0);
  const Bytes packed = packing.read("keyed.QLO");
  // All three limits lie below both results, 2671 bytes packed and 40058 unpacked, so each run is
  // cut off: before the first byte, early on, or with most of the packed file written.
  for (std::int64_t limit : {0, 100, 2000}) {
    TempFolder folder;
    folder.write("keyed.WAV", example("keyed.WAV"));
    RunOptions options;
    options.fileSizeLimit = limit;
    RunResult r = cli(folder, {"pack", "keyed.WAV"}, options);
    EXPECT_EQ(r.err, "quillo: keyed.WAV: cannot write keyed.QLO (disk full?)\n") << limit;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(listing(folder), std::vector<std::string>{"keyed.WAV"}) << limit;

    TempFolder unpacking;
    unpacking.write("keyed.QLO", packed);
    RunResult u = cli(unpacking, {"unpack", "keyed.QLO"}, options);
    EXPECT_EQ(u.err, "quillo: keyed.QLO: cannot write keyed.WAV (disk full?)\n") << limit;
    EXPECT_EQ(u.status, 2);
    EXPECT_EQ(listing(unpacking), std::vector<std::string>{"keyed.QLO"}) << limit;
  }
}

TEST(CommandLineEndToEnd, FolderWithoutWritePermission) {
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  // Write permission is gone for everyone. Read and search stay for others, because a run under
  // another user must still reach and read keyed.WAV.
  fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  RunOptions options;
  // The superuser may write whatever the permission bits say, so with full rights the packing
  // would not be denied.
  options.unprivileged = true;
  RunResult r = cli(folder, {"pack", "keyed.WAV"}, options);
  EXPECT_EQ(r.err, "quillo: keyed.WAV: cannot create keyed.QLO: Permission denied\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(listing(folder), std::vector<std::string>{"keyed.WAV"});
}

// Two packs of one file at once: one writes the result, the other finds it taken.
TEST(CommandLineEndToEnd, TwoPacksAtOnceCannotBothWin) {
  const Bytes wav = keyedRecording(4'000'000);
  TempFolder alone;
  alone.write("rec.WAV", wav);
  ASSERT_EQ(cli(alone, {"pack", "rec.WAV"}).status, 0);
  for (int round = 0; round < 3; ++round) {
    TempFolder folder;
    folder.write("rec.WAV", wav);
    RunResult first, second;
    std::thread a([&] { first = cli(folder, {"pack", "-q", "rec.WAV"}); });
    std::thread b([&] { second = cli(folder, {"pack", "-q", "rec.WAV"}); });
    a.join();
    b.join();
    // The winner ends with 0 and the loser with 2. It does not matter which wins or whether they
    // truly overlap: a pack that comes late finds the finished file. The single message below
    // rules out 1 + 1.
    EXPECT_EQ(first.status + second.status, 2) << first.err << second.err;
    EXPECT_EQ(first.err + second.err, "quillo: rec.WAV: rec.QLO already exists, not overwritten\n");
    // The same classic bytes; the footers differ in the source's time alone.
    EXPECT_TRUE(testing::isClassicWithFooter(folder.read("rec.QLO"),
                                             testing::classicPart(alone.read("rec.QLO"))));
    EXPECT_EQ(listing(folder), (std::vector<std::string>{"rec.QLO", "rec.WAV"}));
  }
}

// A signal that ends the program while the result is being written leaves nothing
// behind: Ctrl-C and SIGTERM, and every other one that a shell, a time limit or a job
// system sends.
TEST(CommandLineEndToEnd, InterruptedRunLeavesNoFile) {
  // 2000 seconds of recording, so that the writing lasts long enough to be caught in the act.
  const Bytes wav = keyedRecording(16'000'000);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                     SIGVTALRM, SIGPROF, SIGABRT}) {
    TempFolder folder;
    folder.write("rec.WAV", wav);
    RunOptions options;
    options.signal = signal;
    // The signal waits until the process is seen writing in the folder. A fixed delay could fall
    // before the result is begun or after it is finished.
    options.signalWhen = [&](int pid) { return testing::writesInto(pid, folder.path(), {"rec.WAV"}); };
    // On one thread: on every core the packing is over before a poll a millisecond apart
    // is sure to find it writing.
    RunResult r = cli(folder, {"pack", "--jobs", "1", "rec.WAV"}, options);
    // The program must die of the signal itself rather than exit with a status after cleaning up,
    // so that its caller can tell it was interrupted.
    EXPECT_EQ(r.signal, signal);
    EXPECT_EQ(listing(folder), std::vector<std::string>{"rec.WAV"}) << signal;
  }
}

TEST(CommandLineEndToEnd, InfoOnRecordingsAndPackedFiles) {
  TempFolder folder;
  folder.write("keyed.WAV", example("keyed.WAV"));
  folder.write("hiss.WAV", example("hiss.WAV"));
  // The time the footer keeps: 2023-11-14 22:13:20 UTC.
  ASSERT_TRUE(testing::setModificationTime(folder / "keyed.WAV", 1700000000, 0));
  // The pack must come after the time is set, because the footer takes it from the file.
  ASSERT_EQ(cli(folder, {"pack", "keyed.WAV"}).status, 0);
  RunResult text = cli(folder, {"info", "keyed.WAV", "keyed.QLO", "hiss.WAV"});
  // The numbers hang together: 40000 samples at 8000 Hz are 5.0 s, and 58 more bytes make 40058.
  // The packed size is 2586 classic bytes, 76 of footer and the 9 characters of 'keyed.WAV', 2671
  // in all. The recording's narrow band sits in the middle of its passband, (656 + 750) / 2 = 703.
  EXPECT_EQ(text.out,
            "keyed.WAV: recording, 40000 samples (5.0 s) taken at 8000 Hz\n"
            "  largest step between samples 49\n"
            "  passband 656 to 750 Hz, peak at 703 Hz, max RMS at 703 Hz, bandwidth 2 %\n"
            "  packs as narrow band at 703 Hz, factor 32 into 2671 bytes\n"
            "keyed.QLO: packed, narrow band at 711 Hz, factor 32\n"
            "  40000 samples (5.0 s), unpacks to 40058 bytes\n"
            "  source header: 8000 Hz, 8-bit, 1 channel\n"
            "  source before packing: 8000 Hz 8-bit PCM, mono, packed as it was\n"
            "  band kept 656 to 750 Hz\n"
            "  packed from keyed.WAV\n"
            "  source modified 2023-11-14 22:13:20 UTC\n"
            "  checksum ok\n"
            "hiss.WAV: recording, 40000 samples (5.0 s) taken at 8000 Hz\n"
            "  largest step between samples 120\n"
            "  passband 16 to 3992 Hz, peak at 914 Hz, max RMS at 2344 Hz, bandwidth 99 %\n"
            "  refused: bandwidth 99 %, too wide to pack\n");
  EXPECT_EQ(text.err, "");
  // info reports a refusal as a finding, so hiss.WAV leaves the status at 0 where pack would end
  // with 1.
  EXPECT_EQ(text.status, 0);
  // With --json each file gets one object on a line of its own. A file that cannot be opened gets
  // one too, with its error and status, and the plain message still goes to the error output.
  RunResult json = cli(folder, {"info", "--json", "keyed.WAV", "keyed.QLO", "missing.WAV"});
  EXPECT_EQ(json.out,
            "{\"file\": \"keyed.WAV\", \"kind\": \"recording\", \"samples\": 40000, \"seconds\": "
            "5.000, \"maxStep\": 49, \"passbandLowHz\": 656, \"passbandHighHz\": 750, "
            "\"peakHz\": 703, \"rmsHz\": 703, \"bandwidthPercent\": 2, \"decision\": \"narrow\", "
            "\"centerHz\": 703, \"factor\": 32, \"packedBytes\": 2671}\n"
            "{\"file\": \"keyed.QLO\", \"kind\": \"packed\", \"mode\": \"narrow\", \"centerHz\": "
            "711, \"factor\": 32, \"samples\": 40000, \"seconds\": 5.000, \"unpackedBytes\": "
            "40058, \"sourceRate\": 8000, \"sourceBits\": 8, \"sourceChannels\": 1, "
            "\"original\": \"8000 Hz 8-bit PCM, mono, packed as it was\", \"originalRate\": 8000, "
            "\"originalBits\": 8, \"originalCoding\": \"PCM\", \"originalChannels\": 1, "
            "\"channelTaken\": 0, \"originalConverted\": 0, \"bandLowHz\": 656, \"bandHighHz\": 750, "
            "\"sourceName\": \"keyed.WAV\", \"sourceModified\": 1700000000, \"checksum\": \"ok\"}\n"
            "{\"file\": \"missing.WAV\", \"error\": \"cannot open: No such file or directory\", "
            "\"status\": 2}\n");
  EXPECT_EQ(json.err, "quillo: missing.WAV: cannot open: No such file or directory\n");
  EXPECT_EQ(json.status, 2);
  // info writes nothing.
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"hiss.WAV", "keyed.QLO", "keyed.WAV"}));
}

}  // namespace
}  // namespace quillo
