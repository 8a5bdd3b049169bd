// The command line in process, on a folder in memory: names shown safely, and packed
// files whose headers cannot be trusted refused before a result is made.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "io/memory_file_system.h"
#include "tests/support/kernel_params.h"
#include "tests/support/packed_footer.h"
#include "tests/support/program_runner.h"
#include "tests/support/recording.h"

namespace quillo::cli {
namespace {

using testing::Bytes;

struct Ran {
  std::string out;
  std::string err;
  int status;
};

Ran run(FileSystem& files, AudioAccess& audio, std::vector<std::string> words) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = runCommandLine(words, out, err, files, audio, testing::testKernels(), {});
  return {out.str(), err.str(), status};
}

Ran run(MemoryFileSystem& files, std::vector<std::string> words) {
  std::ostringstream out;
  std::ostringstream err;
  const auto audio = memoryAudio(files);
  const int status = runCommandLine(words, out, err, files, *audio, testing::testKernels(), {});
  return {out.str(), err.str(), status};
}

Bytes toneRecording() { return testing::makeRecording(testing::tone(20480, 700.0, 60.0)); }

Bytes packedTone() {
  MemoryFileSystem files;
  files.add("t.WAV", toneRecording());
  EXPECT_EQ(run(files, {"pack", "t.WAV"}).status, 0);
  return files.find("t.QLO")->bytes;
}

// A newline or an escape sequence in a name cannot split a report or reach the terminal.
TEST(ShownNames, ControlBytesInNamesAreEscaped) {
  MemoryFileSystem files;
  files.add(std::string("a\nb\t.WAV"), toneRecording());
  Ran packed = run(files, {"pack", std::string("a\nb\t.WAV")});
  ASSERT_TRUE(files.exists(std::string("a\nb\t.QLO")));
  // The classic 726 bytes, then the footer.
  const Bytes written = files.find(std::string("a\nb\t.QLO"))->bytes;
  EXPECT_EQ(testing::classicPart(written).size(), 726U);
  EXPECT_EQ(packed.out, "a\\nb\\t.WAV -> a\\nb\\t.QLO: narrow band at 695 Hz, factor 64, 20538 -> " +
                            std::to_string(written.size()) + " bytes\n");
  Ran missing = run(files, {"unpack", std::string("x\x1b[31m\r\x7f.QLO")});
  EXPECT_EQ(missing.err, "quillo: x\\x1B[31m\\r\\x7F.QLO: cannot open: No such file or directory\n");
  Ran info = run(files, {"info", std::string("a\nb\t.QLO")});
  EXPECT_EQ(info.out.substr(0, info.out.find('\n')), "a\\nb\\t.QLO: packed, narrow band at 703 Hz, factor 64");
  Ran json = run(files, {"info", "--json", std::string("a\nb\t.QLO")});
  EXPECT_EQ(json.out.rfind("{\"file\": \"a\\u000ab\\u0009.QLO\"", 0), 0U) << json.out;
  Ran words = run(files, {"pack", "--plot"});
  EXPECT_EQ(std::count(words.err.begin(), words.err.end(), '\n'), 1);
}

// A read error inside a packed file's header is a read error, not a file that ends there.
TEST(PackedHeaders, AReadErrorInTheHeaderIsSaidSo) {
  const Bytes packed = packedTone();
  for (std::int64_t at : {0, 3, 10, 61, 70}) {
    for (const char* command : {"unpack", "info"}) {
      MemoryFileSystem files;
      files.add("p.QLO", packed).readErrorAt = at;
      Ran r = run(files, {command, "p.QLO"});
      EXPECT_EQ(r.err, "quillo: p.QLO: read error in p.QLO\n") << command << " " << at;
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(files.names(), std::vector<std::string>{"p.QLO"});
    }
  }
}

// A header whose count calls for more than the file holds (its body, the narrow band's tail
// and the trailer) fails before a result is made (here in a folder where none could be),
// however many samples it names. The files are classic ones, without a footer.
TEST(PackedHeaders, ABodyShorterThanTheHeaderSaysFailsBeforeWriting) {
  const Bytes packed = testing::classicPart(packedTone());
  ASSERT_EQ(packed.size(), 726U);  // 71 header bytes, 321 pairs of 64 samples, 4 + 9
  struct Case {
    std::int32_t count;
    std::size_t extra;
  };
  const Case cases[] = {
      {20480, 0},   // as packed
      {20927, 0},   // 327 pairs: the last ends where the tail should begin
      {20928, 0},   // one pair more
      {2147483647, 400000},
  };
  for (const Case& c : cases) {
    Bytes bytes = packed;
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.count >> (8 * i));
    bytes.insert(bytes.end(), c.extra, 128);
    // What the header asks for, counted here: header, pairs, tail, trailer.
    const std::int64_t asked = 71 + 2 * (std::int64_t{c.count} / 64 + 1) + 4 + 9;
    const bool fits = static_cast<std::int64_t>(bytes.size()) >= asked;
    MemoryFileSystem files;
    files.add("p.QLO", bytes);
    files.setReadOnly(true);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"unpack", "p.QLO"},
          std::vector<std::string>{"unpack", "--rate", "48000", "p.QLO"}}) {
      Ran r = run(files, args);
      EXPECT_EQ(r.status, 2);
      if (fits) {
        EXPECT_EQ(r.err, "quillo: p.QLO: cannot create p.WAV: Permission denied\n") << c.count;
      } else {
        EXPECT_EQ(r.err.rfind("quillo: p.QLO: truncated: the file ends at byte " + std::to_string(bytes.size()) +
                                  " of the " + std::to_string(asked) + " its header asks for",
                              0),
                  0U)
            << c.count << ": " << r.err;
      }
    }
  }
}

// Opens recordings from disk and cuts each short right after it is opened, with no
// folder for the converted samples kept, so that the survey's reads meet the new end.
class CuttingAudio : public AudioAccess {
 public:
  OpenedConversion openRecording(const std::string& name, const ConvertOptions& options) override {
    const char* kept = std::getenv("TMPDIR");
    const std::string before = kept ? kept : "";
    ::setenv("TMPDIR", "/nonexistent/quillo-test", 1);
    OpenedConversion opened = disk_->openRecording(name, options);
    if (kept) ::setenv("TMPDIR", before.c_str(), 1); else ::unsetenv("TMPDIR");
    std::filesystem::resize_file(name, std::filesystem::file_size(name) / 3);
    return opened;
  }
  OpenedSink openSink(NewFile& result, const SinkOptions& options) override {
    return disk_->openSink(result, options);
  }
  OpenedSink openSinkOnDescriptor(int fd, const SinkOptions& options) override {
    return disk_->openSinkOnDescriptor(fd, options);
  }

 private:
  std::unique_ptr<AudioAccess> disk_ = diskAudio();
};

// A converted recording cut short while it is packed fails as a classic one does, and
// leaves no result.
TEST(ResultsOnDisk, AConvertedRecordingCutShortFailsWithEndOfFile) {
  testing::TempFolder folder;
  // 16-bit at 16 kHz: converted as it is read.
  Bytes wav = testing::makeRecording(testing::tone(16000 * 20, 700.0, 60.0));
  const Bytes samples(wav.begin() + 58, wav.end());
  Bytes sixteen = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                   1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0, 0x7D, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a'};
  const std::uint32_t dataSize = static_cast<std::uint32_t>(2 * samples.size());
  for (int i = 0; i < 4; ++i) sixteen.push_back(static_cast<std::uint8_t>(dataSize >> (8 * i)));
  for (std::uint8_t b : samples) {
    const int v = (b - 128) * 256;
    sixteen.push_back(static_cast<std::uint8_t>(v & 0xFF));
    sixteen.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  const std::uint32_t riffSize = static_cast<std::uint32_t>(sixteen.size() - 8);
  for (int i = 0; i < 4; ++i) sixteen[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
  folder.write("r.wav", sixteen);
  PosixFileSystem files;
  CuttingAudio audio;
  const std::string path = (folder / "r.wav").string();
  Ran r = run(files, audio, {"pack", path});
  EXPECT_EQ(r.err, "quillo: " + path + ": end of file in " + path + " where more data was expected\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(folder.listing(), std::vector<std::string>{"r.wav"});
}

// On disk, whichever way the chain starts from: every result appears whole, none takes
// the place of an existing file, and nothing hidden is left beside them.
TEST(ResultsOnDisk, EveryWayKeepsExistingFilesAndLeavesNothing) {
  for (PublishWay way : {PublishWay::unnamedFile, PublishWay::noReplaceRename, PublishWay::hardLink,
                         PublishWay::placeholder}) {
    SCOPED_TRACE(publishWayName(way));
    testing::TempFolder folder;
    folder.write("t.WAV", toneRecording());
    PosixFileSystem files(way);
    const auto audio = diskAudio();
    const std::string at = folder.path().string() + "/";
    EXPECT_EQ(run(files, *audio, {"pack", at + "t.WAV"}).status, 0);
    EXPECT_EQ(testing::classicPart(folder.read("t.QLO")), testing::classicPart(packedTone()));
    Ran again = run(files, *audio, {"pack", "-o", at + "t.WAV", at + "t.QLO"});
    EXPECT_EQ(again.status, 2);
    folder.write("taken.WAV", Bytes{1, 2, 3});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"unpack", "-o", at + "taken.WAV", at + "t.QLO"},
          std::vector<std::string>{"unpack", "--rate", "16000", "-o", at + "taken.WAV", at + "t.QLO"}}) {
      Ran refused = run(files, *audio, args);
      EXPECT_EQ(refused.err, "quillo: " + at + "t.QLO: " + at + "taken.WAV already exists, not overwritten\n");
    }
    EXPECT_EQ(folder.read("taken.WAV"), (Bytes{1, 2, 3}));
    EXPECT_EQ(run(files, *audio, {"unpack", "--rate", "16000", "-o", at + "r.WAV", at + "t.QLO"}).status, 0);
    EXPECT_EQ(folder.listing(), (std::vector<std::string>{"r.WAV", "t.QLO", "t.WAV", "taken.WAV"}));
  }
}

}  // namespace
}  // namespace quillo::cli
