// The audio and picture libraries come from plug-ins loaded on first need: a copy of the
// program with no plug-in beside it still packs and unpacks classic recordings, and each
// run that needs a missing plug-in fails with one line naming it; laid out as installed,
// the copy finds them and writes what the build tree's program writes.
#include <sndfile.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/audio_files.h"
#include "tests/support/program_runner.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::RunOptions;
using testing::RunResult;
using testing::TempFolder;

const fs::path kGolden = GOLDEN_DIR;
const fs::path kExamples = EXAMPLES_DIR;

Bytes fileBytes(const fs::path& path) { return testing::readFile(path.string()); }

// A 12 kHz 16-bit mono tone, which every run converts.
Bytes convertedRecording() {
  return testing::writeRecording({SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 12000, 36000,
                                  testing::toneSignal(700.0, 0.4, 12000), ""});
}

// A copy of the program in `root`/bin, with the plug-ins in `root`/PLUGIN_DIR when asked.
fs::path copyProgram(const fs::path& root, bool withPlugins) {
  fs::create_directories(root / "bin");
  const fs::path program = root / "bin" / "quillo";
  fs::copy_file(QUILLO_BINARY_COPY, program);
  if (withPlugins) {
    const fs::path folder = root / PLUGIN_DIR;
    fs::create_directories(folder);
    fs::copy_file(AUDIO_PLUGIN, folder / "quillo-audio.so");
    fs::copy_file(PLOT_PLUGIN, folder / "quillo-plot.so");
  }
  return program;
}

struct ProgramCopy {
  TempFolder root;
  TempFolder work;
  fs::path program;
};

RunResult run(const ProgramCopy& s, std::vector<std::string> args, const std::string& input = "") {
  RunOptions options;
  options.args = std::move(args);
  options.binary = s.program;
  return testing::runQuillo(s.work.path(), input, options);
}

// Standard error as lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

TEST(PluginsEndToEnd, WithoutPluginsClassicRecordingsStillPackAndUnpack) {
  ProgramCopy s;
  s.program = copyProgram(s.root.path(), false);
  s.work.write("keyed.WAV", fileBytes(kExamples / "keyed.WAV"));
  const RunResult packed = run(s, {"pack", "keyed.WAV"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  // The classic bytes, and the command line's footer behind them.
  const Bytes golden = fileBytes(kGolden / "keyed.QLO");
  const Bytes made = s.work.read("keyed.QLO");
  ASSERT_GT(made.size(), golden.size());
  EXPECT_EQ(Bytes(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(golden.size())), golden);
  fs::remove(s.work / "keyed.WAV");
  const RunResult unpacked = run(s, {"unpack", "keyed.QLO"});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_TRUE(s.work.exists("keyed.WAV"));
  // The dialogue too, on the example again.
  fs::remove(s.work / "keyed.QLO");
  s.work.write("keyed.WAV", fileBytes(kExamples / "keyed.WAV"));
  const RunResult dialogue = run(s, {}, "keyed\n");
  EXPECT_NE(dialogue.out.find("Packing complete"), std::string::npos) << dialogue.out;
  EXPECT_EQ(s.work.read("keyed.QLO"), fileBytes(kGolden / "keyed.QLO"));
}

TEST(PluginsEndToEnd, EachRunThatNeedsAMissingPluginFailsWithOneLineNamingIt) {
  ProgramCopy s;
  s.program = copyProgram(s.root.path(), false);
  s.work.write("keyed.WAV", fileBytes(kExamples / "keyed.WAV"));
  s.work.write("tone.wav", convertedRecording());
  s.work.write("keyed.QLO", fileBytes(kGolden / "keyed.QLO"));
  const std::string folders = " is missing: it is in neither " +
                              (s.root.path() / PLUGIN_DIR).lexically_normal().string() + " nor " +
                              (s.root.path() / "bin").string();
  struct Case {
    std::vector<std::string> args;
    std::string line;
    std::string notMade;
  };
  const std::vector<Case> cases = {
      {{"pack", "tone.wav"},
       "quillo: tone.wav: the audio plug-in quillo-audio.so" + folders, "tone.QLO"},
      {{"info", "tone.wav"}, "quillo: tone.wav: the audio plug-in quillo-audio.so" + folders, ""},
      {{"info", "--plot", "k.png", "keyed.WAV"},
       "quillo: keyed.WAV: cannot draw k.png: the picture plug-in quillo-plot.so" + folders,
       "k.png"},
      {{"pack", "--plot", "k.svg", "keyed.WAV", "-o", "k.QLO"},
       "quillo: keyed.WAV: cannot draw k.svg: the picture plug-in quillo-plot.so" + folders,
       "k.svg"},
      {{"unpack", "--rate", "16000", "keyed.QLO", "-o", "wide.wav"},
       "quillo: keyed.QLO: cannot write wide.wav: the audio plug-in quillo-audio.so" + folders,
       "wide.wav"},
  };
  for (const Case& c : cases) {
    const RunResult r = run(s, c.args);
    EXPECT_EQ(r.status, 2) << c.args[0] << ' ' << c.args[1];
    EXPECT_EQ(lines(r.err), std::vector<std::string>{c.line});
    EXPECT_EQ(r.out, "");
    if (!c.notMade.empty()) {
      EXPECT_FALSE(s.work.exists(c.notMade)) << c.notMade;
    }
  }
  // Only the files the cases started with: nothing half-written is left.
  EXPECT_EQ(s.work.listing(), (std::vector<std::string>{"keyed.QLO", "keyed.WAV", "tone.wav"}));

  // The dialogue says so where it would convert, and does nothing.
  s.work.write("tone.WAV", convertedRecording());
  const RunResult dialogue = run(s, {}, "tone\n");
  EXPECT_NE(dialogue.out.find("Can not convert tone.WAV: the audio plug-in quillo-audio.so" +
                              folders + "\r\n"),
            std::string::npos)
      << dialogue.out;
  EXPECT_FALSE(s.work.exists("tone.QLO"));
}

TEST(PluginsEndToEnd, APluginThatIsNotOneIsRefusedByName) {
  ProgramCopy s;
  s.program = copyProgram(s.root.path(), false);
  const fs::path folder = s.root.path() / PLUGIN_DIR;
  fs::create_directories(folder);
  // Not a shared object at all, and a shared object without the entry point (the other
  // plug-in under this one's name).
  testing::writeFile((folder / "quillo-audio.so").string(), testing::toBytes("not a library\n"));
  fs::copy_file(AUDIO_PLUGIN, folder / "quillo-plot.so");
  s.work.write("tone.wav", convertedRecording());
  s.work.write("keyed.WAV", fileBytes(kExamples / "keyed.WAV"));
  const std::string audioPath = (folder / "quillo-audio.so").lexically_normal().string();
  const std::string plotPath = (folder / "quillo-plot.so").lexically_normal().string();

  const RunResult audio = run(s, {"pack", "tone.wav"});
  EXPECT_EQ(audio.status, 2);
  ASSERT_EQ(lines(audio.err).size(), 1u) << audio.err;
  EXPECT_EQ(audio.err.rfind("quillo: tone.wav: the audio plug-in " + audioPath + " cannot be loaded: ", 0),
            0u)
      << audio.err;

  const RunResult plot = run(s, {"info", "--plot", "k.png", "keyed.WAV"});
  EXPECT_EQ(plot.status, 2);
  EXPECT_EQ(plot.err, "quillo: keyed.WAV: cannot draw k.png: the picture plug-in " + plotPath +
                          " is not the one built with this program\n");
  EXPECT_FALSE(s.work.exists("k.png"));
}

TEST(PluginsEndToEnd, LaidOutAsInstalledTheCopyConvertsAndDrawsAsTheBuiltProgramDoes) {
  ProgramCopy s;
  s.program = copyProgram(s.root.path(), true);
  s.work.write("tone.wav", convertedRecording());
  s.work.write("keyed.WAV", fileBytes(kExamples / "keyed.WAV"));
  TempFolder built;
  built.write("tone.wav", convertedRecording());
  built.write("keyed.WAV", fileBytes(kExamples / "keyed.WAV"));
  // The footer records each recording's time: the same in both folders.
  for (const fs::path& folder : {s.work.path(), built.path()}) {
    for (const char* name : {"tone.wav", "keyed.WAV"}) {
      fs::last_write_time(folder / name, fs::file_time_type(std::chrono::seconds(1700000000)));
    }
  }

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"pack", "tone.wav"},
        std::vector<std::string>{"info", "--plot", "k.svg", "keyed.WAV"},
        std::vector<std::string>{"unpack", "--rate", "11025", "tone.QLO", "-o", "back.wav"}}) {
    const RunResult copy = run(s, args);
    RunOptions options;
    options.args = args;
    const RunResult original = testing::runQuillo(built.path(), "", options);
    ASSERT_EQ(copy.status, 0) << copy.err;
    ASSERT_EQ(original.status, 0) << original.err;
    EXPECT_EQ(copy.out, original.out);
  }
  for (const std::string name : {"tone.QLO", "k.svg", "back.wav"}) {
    EXPECT_EQ(s.work.read(name), built.read(name)) << name;
  }
  EXPECT_FALSE(s.work.read("k.svg").empty());
}

}  // namespace
}  // namespace quillo
