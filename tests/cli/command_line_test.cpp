// The command line in process, on a folder in memory: result names, the one line per
// file, exit statuses, and results that appear whole or not at all.
#include "cli/command_line.h"

#include <sstream>

#include <cstring>

#include <gtest/gtest.h>

#include "cli/arguments.h"
#include "io/memory_file_system.h"
#include "tests/support/kernel_params.h"
#include "tests/support/program_runner.h"
#include "tests/support/recording.h"

namespace quillo::cli {
namespace {

using testing::Bytes;
using testing::makeRecording;
using testing::tone;

struct Ran {
  std::string out;
  std::string err;
  int status;
};

Ran run(MemoryFileSystem& files, std::vector<std::string> words, Terminal terminal = {}) {
  std::ostringstream out;
  std::ostringstream err;
  const auto audio = memoryAudio(files);
  const int status =
      runCommandLine(words, out, err, files, *audio, testing::testKernels(), terminal);
  return {out.str(), err.str(), status};
}

// A steady 700 Hz tone: a narrow band at 695 Hz (the passband is bins 89 to 91, the
// transform's terms 88 to 90), packed at factor 64 with its carrier at 703 Hz.
Bytes toneRecording(std::int32_t samples = 20480) { return makeRecording(tone(samples, 700.0, 60.0)); }

TEST(ResultName, LastExtensionOfTheFileNameIsReplaced) {
  const std::pair<std::string, std::string> cases[] = {
      {"rec.WAV", "rec.QLO"},           {"rec.wav", "rec.QLO"},
      {"night.2.WAV", "night.2.QLO"},   {"v1.2/keyed", "v1.2/keyed.QLO"},
      {"./orig/wide", "./orig/wide.QLO"}, {"my rec.wav", "my rec.QLO"},
      {".hidden", ".hidden.QLO"},       {"dir.d/.hidden", "dir.d/.hidden.QLO"},
      {"noext", "noext.QLO"},           {"a/b.c/d.e.f", "a/b.c/d.e.QLO"},
  };
  for (const auto& [source, result] : cases) EXPECT_EQ(resultName(source, ".QLO"), result);
}

TEST(CommandLine, ManyFilesOneRefusedOneMissing) {
  MemoryFileSystem files;
  files.add("a.wav", toneRecording());
  files.add("short.WAV", makeRecording(tone(5000, 700.0, 60.0)));
  files.add("b.WAV", toneRecording());
  Ran r = run(files, {"pack", "a.wav", "short.WAV", "b.WAV"});
  // The dialogue's 726 bytes, then a footer of 76 bytes and the source's base name.
  EXPECT_EQ(r.out,
            "a.wav -> a.QLO: narrow band at 695 Hz, factor 64, 20538 -> 807 bytes\n"
            "b.WAV -> b.QLO: narrow band at 695 Hz, factor 64, 20538 -> 807 bytes\n");
  EXPECT_EQ(r.err,
            "quillo: short.WAV: too short to pack (5000 samples; at least 10 blocks of 1024 are "
            "needed)\n"
            "quillo: 3 files: 2 packed, 1 refused, 0 failed; 41076 bytes in, 1614 bytes out\n");
  EXPECT_EQ(r.status, exitRefused);
  EXPECT_EQ(files.names(), (std::vector<std::string>{"a.QLO", "a.wav", "b.QLO", "b.WAV", "short.WAV"}));

  // A missing file is a failure, which outweighs a refusal; -q keeps only the errors.
  Ran again = run(files, {"pack", "-q", "short.WAV", "gone.WAV", "-o", "x"});
  EXPECT_EQ(again.status, exitFailed);
  Ran quiet = run(files, {"pack", "-q", "short.WAV", "gone.WAV"});
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err,
            "quillo: short.WAV: too short to pack (5000 samples; at least 10 blocks of 1024 are "
            "needed)\n"
            "quillo: gone.WAV: cannot open: No such file or directory\n");
  EXPECT_EQ(quiet.status, exitFailed);
}

// A full disk at any byte of the result leaves neither a result nor a temporary file.
TEST(CommandLine, FullDiskAtAnyByteLeavesNothingBehind) {
  const Bytes wav = toneRecording();
  for (std::int64_t limit : {0, 1, 4, 61, 62, 70, 71, 200, 712, 716, 725}) {
    MemoryFileSystem files;
    files.add("a.WAV", wav);
    files.setCreateLimit(limit);
    Ran r = run(files, {"pack", "a.WAV"});
    EXPECT_EQ(r.status, exitFailed) << limit;
    EXPECT_EQ(r.err, "quillo: a.WAV: cannot write a.QLO (disk full?)\n") << limit;
    EXPECT_EQ(files.names(), std::vector<std::string>{"a.WAV"}) << limit;
  }
  MemoryFileSystem files;
  files.add("a.WAV", wav);
  ASSERT_EQ(run(files, {"pack", "a.WAV"}).status, exitDone);
  const Bytes packed = files.find("a.QLO")->bytes;
  for (std::int64_t limit : {0, 10, 58, 1000, 20537}) {
    MemoryFileSystem unpacking;
    unpacking.add("a.QLO", packed);
    unpacking.setCreateLimit(limit);
    Ran r = run(unpacking, {"unpack", "a.QLO"});
    EXPECT_EQ(r.status, exitFailed) << limit;
    EXPECT_EQ(r.err, "quillo: a.QLO: cannot write a.WAV (disk full?)\n") << limit;
    EXPECT_EQ(unpacking.names(), std::vector<std::string>{"a.QLO"}) << limit;
  }
}

// A read error in the survey is a failure of that file, not the end of a shorter
// recording (whose packed file was once published); one in the packing pass, after the
// survey read it all, too. Neither leaves a result or a temporary file.
TEST(CommandLine, ReadErrorsFailTheFileAndLeaveNothingBehind) {
  const Bytes wav = toneRecording();
  const auto size = static_cast<std::int64_t>(wav.size());
  struct Case {
    const char* command;
    std::int64_t errorAt;
    std::int64_t errorAfterTotal;
  };
  const Case cases[] = {
      {"pack", 58 + 15000, -1},  // in the survey, with ten blocks already read
      {"pack", 58 + 10240, -1},  // right behind the tenth block
      {"pack", -1, size + 58 + 700},  // in the packing pass
      {"pack", -1, size},             // at the first byte of the packing pass
      {"info", 58 + 15000, -1},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    MemoryFile& source = files.add("a.WAV", wav);
    source.readErrorAt = c.errorAt;
    source.readErrorAfterTotal = c.errorAfterTotal;
    Ran r = run(files, {c.command, "a.WAV"});
    EXPECT_EQ(r.status, exitFailed) << c.command << " " << c.errorAt << " " << c.errorAfterTotal;
    EXPECT_EQ(r.err, "quillo: a.WAV: read error in a.WAV\n") << c.errorAt << " " << c.errorAfterTotal;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files.names(), std::vector<std::string>{"a.WAV"});
  }
}

// The lines a progress output draws, each after the CR and erase that start it.
std::vector<std::string> drawnLines(const std::string& err) {
  const std::string start = "\r\x1b[K";
  std::vector<std::string> lines;
  if (!err.starts_with(start)) return lines;
  for (std::size_t at = start.size();;) {
    const std::size_t next = err.find(start, at);
    lines.push_back(err.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + start.size();
  }
  return lines;
}

// "0.0 s left" or "0:01:02 left".
bool isTimeLeft(const std::string& text) {
  if (!text.ends_with(" left") || text.size() <= 5) return false;
  std::string time = text.substr(0, text.size() - 5);
  if (time.ends_with(" s")) time.resize(time.size() - 2);
  return !time.empty() && time.find_first_not_of("0123456789.:") == std::string::npos;
}

TEST(CommandLine, ProgressLineOnlyOnATerminalAndWipedAfterwards) {
  MemoryFileSystem files;
  files.add("a.WAV", toneRecording());
  Ran plain = run(files, {"info", "a.WAV"});
  EXPECT_EQ(plain.err, "");
  Ran shown = run(files, {"info", "a.WAV"}, Terminal{true});
  // The length so far, of the whole (from the file's size), the percent, and the time
  // left (a guess from the time taken so far, whatever it is), each line drawn over the
  // last and the last wiped.
  const std::vector<std::string> lines = drawnLines(shown.err);
  ASSERT_EQ(lines.size(), 4u) << shown.err;
  const char* const surveyed[] = {"a.WAV: surveying 1.2 s of 2.6 s (48 %), ",
                                  "a.WAV: surveying 2.5 s of 2.6 s (97 %), ",
                                  "a.WAV: surveying 2.6 s of 2.6 s (100 %), "};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(lines[i].starts_with(surveyed[i]) && isTimeLeft(lines[i].substr(std::strlen(surveyed[i]))))
        << lines[i];
  }
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(shown.out, plain.out);

  // Packing shows the survey, then the writing up to 100 %, each wiped before the line.
  Ran packed = run(files, {"pack", "a.WAV"}, Terminal{true});
  EXPECT_EQ(packed.status, exitDone);
  const std::vector<std::string> packing = drawnLines(packed.err);
  ASSERT_GE(packing.size(), 4u) << packed.err;
  std::size_t at = 0;
  while (at < packing.size() && packing[at].starts_with("a.WAV: surveying ")) ++at;
  EXPECT_GE(at, 1u);
  ASSERT_LT(at + 2, packing.size()) << packed.err;
  EXPECT_EQ(packing[at], "") << packed.err;  // the survey's line wiped
  while (at + 2 < packing.size() && packing[at + 1].starts_with("a.WAV: writing (")) ++at;
  EXPECT_TRUE(packing[at].starts_with("a.WAV: writing (100 %), ")) << packed.err;
  EXPECT_EQ(packing[at + 1], "");
  EXPECT_EQ(at + 2, packing.size());
  EXPECT_EQ(packed.out, "a.WAV -> a.QLO: narrow band at 695 Hz, factor 64, 20538 -> 807 bytes\n");
}

TEST(CommandLine, PackedFilesThatCannotBeUnpacked) {
  MemoryFileSystem files;
  files.add("a.WAV", toneRecording());
  ASSERT_EQ(run(files, {"pack", "a.WAV"}).status, exitDone);
  const Bytes packed = files.find("a.QLO")->bytes;
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = packed;
    b[at] = value;
    return b;
  };
  struct Case {
    Bytes file;
    std::vector<std::string> extra;
    std::string error;
  };
  const Case cases[] = {
      {Bytes(packed.begin(), packed.begin() + 3), {}, "not a packed file (it ends inside its header)"},
      {Bytes(packed.begin(), packed.begin() + 70), {}, "not a packed file (it ends inside its header)"},
      {with(62, 'X'), {}, "not a packed file (unknown pack mode)"},
      {with(67, 1), {}, "damaged packed file (narrow-band factor 1 outside 2 to 1365)"},
      {packed, {"--shift", "3400"},
       "a shift of 3400 Hz moves the centre from 703 Hz to 4102 Hz: the centre must stay at 0 Hz "
       "or above and below 4000 Hz"},
      {packed, {"--shift=-720"},
       "a shift of -720 Hz moves the centre from 703 Hz to -16 Hz: the centre must stay at 0 Hz "
       "or above and below 4000 Hz"},
  };
  for (const Case& c : cases) {
    MemoryFileSystem unpacking;
    unpacking.add("a.QLO", c.file);
    std::vector<std::string> words = {"unpack", "a.QLO"};
    words.insert(words.end(), c.extra.begin(), c.extra.end());
    Ran r = run(unpacking, words);
    EXPECT_EQ(r.err, "quillo: a.QLO: " + c.error + "\n");
    EXPECT_EQ(r.status, exitFailed) << c.error;
    EXPECT_EQ(unpacking.names(), std::vector<std::string>{"a.QLO"}) << c.error;
  }
}

TEST(CommandLine, UsageHelpAndVersion) {
  MemoryFileSystem files;
  Ran help = run(files, {"--help"});
  EXPECT_EQ(help.status, exitDone);
  EXPECT_EQ(help.out, usageText());
  EXPECT_NE(help.out.find("quillo unpack [-o OUT] [-f] [-q] [--shift HZ] [--rate HZ] [--bits 8|16]\n"
                          "                [--exact] [--salvage] FILE..."),
            std::string::npos);
  EXPECT_NE(help.out.find("quillo info [-q] [--json] [--channel N] [--band LO-HI] [--raw]\n"
                          "              [--require-checksum] [--plot PIC] [--jobs N] FILE..."),
            std::string::npos);
  EXPECT_NE(help.out.find("  --band LO-HI      keep only LO to HI Hz"), std::string::npos);
  Ran version = run(files, {"-V"});
  EXPECT_EQ(version.out.rfind("quillo ", 0), 0u);
  EXPECT_EQ(version.status, exitDone);
  Ran bad = run(files, {"pack", "--frob", "a"});
  EXPECT_EQ(bad.err, "quillo: unknown option '--frob' (see quillo --help)\n");
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.status, exitFailed);
}

}  // namespace
}  // namespace quillo::cli

namespace quillo::cli {
namespace {

// Lengths of a minute and more are written h:mm:ss, shorter ones in seconds.
TEST(CommandLine, DurationsFromAMinuteOnAsHoursMinutesSeconds) {
  struct Case {
    std::int32_t samples;
    std::string shown;
  };
  const Case cases[] = {
      {8000 * 59 + 4000, "(59.5 s)"},
      {8000 * 61, "(0:01:01)"},
      {8000 * 600 + 3999, "(0:10:00)"},
      {8000 * 3725, "(1:02:05)"},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    files.add("a.WAV", testing::makeRecording(testing::tone(c.samples, 700.0, 60.0)));
    const Ran r = run(files, {"info", "a.WAV"});
    EXPECT_NE(r.out.find("a.WAV: recording, " + std::to_string(c.samples) + " samples " + c.shown),
              std::string::npos)
        << r.out;
  }
}

}  // namespace
}  // namespace quillo::cli
