// The footer on the command line, in process on a folder in memory: every changed byte and
// every cut of a small packed file is caught by info and unpack, nothing is written for
// a damaged file unless --salvage asks for what can be rebuilt, a newer footer is read,
// and the source's own format comes back by default.
#include <sndfile.h>

#include <sstream>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "io/memory_file_system.h"
#include "tests/format/footer_bytes.h"
#include "tests/support/audio_files.h"
#include "tests/support/kernel_params.h"
#include "tests/support/packed_footer.h"
#include "tests/support/recording.h"

namespace quillo::cli {
namespace {

using quillo::test::FooterBuilder;
using quillo::test::putLe;
using quillo::test::referenceCrc32;
using testing::Bytes;

struct Ran {
  std::string out;
  std::string err;
  int status;
};

Ran run(MemoryFileSystem& files, std::vector<std::string> words) {
  std::ostringstream out;
  std::ostringstream err;
  const auto audio = memoryAudio(files);
  const int status = runCommandLine(words, out, err, files, *audio, testing::testKernels(), {});
  return {out.str(), err.str(), status};
}

// The smallest recording that packs: 10240 samples of a 700 Hz tone, narrow band at
// factor 64: a classic part of 71 + 2 (10240 / 64 + 1) + 4 + 9 = 406 bytes.
constexpr std::size_t kClassicSize = 406;
constexpr std::int32_t kSamples = 10240;
constexpr std::int32_t kFactor = 64;

struct Packed {
  Bytes file;      // as the command line packs it
  Bytes rebuilt;   // its exact restoration
};

const Packed& smallPacked() {
  static const Packed packed = [] {
    MemoryFileSystem files;
    files.add("t.wav", testing::makeRecording(testing::tone(kSamples, 700.0, 60.0)));
    EXPECT_EQ(run(files, {"pack", "t.wav"}).status, 0);
    Packed p;
    p.file = files.find("t.QLO")->bytes;
    EXPECT_EQ(run(files, {"unpack", "t.QLO"}).status, 0);
    p.rebuilt = files.find("t.WAV")->bytes;
    return p;
  }();
  return packed;
}

// The folder holds the packed file and nothing else before each run.
struct Damaged {
  MemoryFileSystem files;
  explicit Damaged(const Bytes& bytes) { files.add("t.QLO", bytes); }
  bool onlyTheSource() const { return files.names() == std::vector<std::string>{"t.QLO"}; }
};

TEST(Footer, TheSmallFileIsTheDialoguesBytesAndAFooter) {
  const Bytes& file = smallPacked().file;
  ASSERT_GT(file.size(), kClassicSize);
  EXPECT_TRUE(testing::isClassicWithFooter(file, Bytes(file.begin(), file.begin() + kClassicSize)));
  EXPECT_EQ(smallPacked().rebuilt.size(), 58u + kSamples);
}

// A byte changed anywhere: info and unpack fail (exit 2) and nothing is written; past the
// header the check names it; --salvage rebuilds all of it with a line that says so.
TEST(Footer, EveryChangedByteIsCaught) {
  const Packed& packed = smallPacked();
  for (std::size_t at = 0; at < packed.file.size(); ++at) {
    SCOPED_TRACE("byte " + std::to_string(at));
    Bytes bytes = packed.file;
    bytes[at] ^= 0x01;
    Damaged d(bytes);
    const Ran info = run(d.files, {"info", "t.QLO"});
    const Ran unpack = run(d.files, {"unpack", "t.QLO"});
    EXPECT_EQ(info.status, 2);
    EXPECT_EQ(unpack.status, 2);
    EXPECT_EQ(unpack.out, "");
    EXPECT_TRUE(d.onlyTheSource());
    if (at >= 71) {
      const std::string why = at < kClassicSize
                                  ? "checksum mismatch: the bytes before the footer are not those it was written with"
                                  : "footer damaged: ";
      EXPECT_TRUE(info.err.starts_with("quillo: t.QLO: " + why)) << info.err;
      EXPECT_TRUE(unpack.err.starts_with("quillo: t.QLO: " + why)) << unpack.err;
      EXPECT_TRUE(unpack.err.ends_with("; nothing written (--salvage rebuilds what can be read)\n"))
          << unpack.err;
      const Ran salvage = run(d.files, {"unpack", "--salvage", "t.QLO"});
      EXPECT_EQ(salvage.status, 1);
      EXPECT_EQ(salvage.out, "");
      const MemoryFile* result = d.files.find("t.WAV");
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(result->bytes.size(), packed.rebuilt.size());
      const std::string kind = at < kClassicSize ? "checksum mismatch" : "footer damaged";
      EXPECT_EQ(salvage.err, "quillo: t.QLO: salvaged into t.WAV: 10240 of 10240 samples (1.3 s of 1.3 s) "
                             "rebuilt from a damaged file (" + kind + "); it may hold damage\n");
      if (at >= kClassicSize) {
        EXPECT_EQ(result->bytes, packed.rebuilt);
      }
    }
  }
}

// Cut at every length: shorter than the classic part is truncated, and says where it ends
// and how much of the recording is there; the classic part alone is a file without a
// checksum; anything between ends inside the footer.
TEST(Footer, EveryCutIsCaught) {
  const Packed& packed = smallPacked();
  for (std::size_t size = 0; size < packed.file.size(); ++size) {
    SCOPED_TRACE("cut at " + std::to_string(size));
    Damaged d(Bytes(packed.file.begin(), packed.file.begin() + static_cast<std::ptrdiff_t>(size)));
    const Ran info = run(d.files, {"info", "t.QLO"});
    const Ran strict = run(d.files, {"info", "--require-checksum", "t.QLO"});
    const Ran unpack = run(d.files, {"unpack", "t.QLO"});
    if (size == kClassicSize) {
      EXPECT_EQ(info.status, 0) << info.err;
      EXPECT_TRUE(info.out.ends_with("\n  no checksum (written by the dialogue or another program)\n"));
      EXPECT_EQ(strict.status, 2);
      EXPECT_EQ(strict.err, "quillo: t.QLO: no checksum (written by the dialogue or another program), "
                            "and --require-checksum asks for one\n");
      EXPECT_EQ(unpack.status, 0) << unpack.err;
      EXPECT_EQ(d.files.find("t.WAV")->bytes, packed.rebuilt);
      continue;
    }
    EXPECT_EQ(info.status, 2);
    EXPECT_EQ(strict.status, 2);
    EXPECT_EQ(unpack.status, 2);
    EXPECT_TRUE(d.onlyTheSource());
    std::string why;
    if (size < 71) {
      why = "not a packed file (it ends inside its header)";
    } else if (size < kClassicSize) {
      // A pair of bytes stands for 64 samples.
      const std::int64_t readable = std::min<std::int64_t>((size - 71) / 2 * kFactor, kSamples);
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f s", readable / 8000.0);
      why = "truncated: the file ends at byte " + std::to_string(size) + " of the 406 its header asks for, at " +
            seconds + " of 1.3 s";
    } else {
      why = "footer damaged: ";
    }
    EXPECT_TRUE(info.err.starts_with("quillo: t.QLO: " + why)) << info.err;
    EXPECT_TRUE(unpack.err.starts_with("quillo: t.QLO: " + why)) << unpack.err;
    if (size < 71) continue;
    // What is there, rebuilt: the first samples of the whole rebuild.
    const Ran salvage = run(d.files, {"unpack", "--salvage", "t.QLO"});
    EXPECT_EQ(salvage.status, 1) << salvage.err;
    const MemoryFile* result = d.files.find("t.WAV");
    ASSERT_NE(result, nullptr);
    const std::size_t readable =
        size < kClassicSize ? std::min<std::size_t>((size - 71) / 2 * kFactor, kSamples) : kSamples;
    EXPECT_EQ(result->bytes, Bytes(packed.rebuilt.begin(), packed.rebuilt.begin() + 58 + static_cast<std::ptrdiff_t>(readable)));
    EXPECT_TRUE(salvage.err.starts_with("quillo: t.QLO: salvaged into t.WAV: " + std::to_string(readable) +
                                        " of 10240 samples"))
        << salvage.err;
  }
}

// The info lines of each verdict, and the JSON fields that go with them.
TEST(Footer, InfoSaysWhatTheCheckFound) {
  const Packed& packed = smallPacked();
  MemoryFileSystem files;
  files.add("ok.QLO", packed.file);
  files.add("classic.QLO", Bytes(packed.file.begin(), packed.file.begin() + kClassicSize));
  files.add("cut.QLO", Bytes(packed.file.begin(), packed.file.begin() + 300));
  const Ran text = run(files, {"info", "ok.QLO", "classic.QLO", "cut.QLO"});
  EXPECT_EQ(text.status, 2);
  EXPECT_EQ(text.err,
            "quillo: cut.QLO: truncated: the file ends at byte 300 of the 406 its header asks for, at 0.9 s of 1.3 s\n");
  EXPECT_NE(text.out.find("ok.QLO: packed, narrow band at 703 Hz, factor 64\n"
                          "  10240 samples (1.3 s), unpacks to 10298 bytes\n"
                          "  source header: 8000 Hz, 8-bit, 1 channel\n"
                          "  source before packing: 8000 Hz 8-bit PCM, mono, packed as it was\n"
                          "  band kept 672 to 727 Hz\n"
                          "  packed from t.wav\n"
                          "  source modified 1970-01-01 00:00:00 UTC\n"
                          "  checksum ok\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("classic.QLO: packed, narrow band at 703 Hz, factor 64\n"
                          "  10240 samples (1.3 s), unpacks to 10298 bytes\n"
                          "  source header: 8000 Hz, 8-bit, 1 channel\n"
                          "  no checksum (written by the dialogue or another program)\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  truncated: the file ends at byte 300 of the 406 its header asks for, at 0.9 s of 1.3 s\n"),
            std::string::npos);
  // The band kept is the one the survey of the recording reports.
  files.add("t.wav", testing::makeRecording(testing::tone(kSamples, 700.0, 60.0)));
  EXPECT_NE(run(files, {"info", "--json", "t.wav"}).out.find("\"passbandLowHz\": 672, \"passbandHighHz\": 727"),
            std::string::npos);
  const Ran json = run(files, {"info", "--json", "cut.QLO"});
  EXPECT_NE(json.out.find("\"checksum\": \"truncated\", \"endsAtByte\": 300, \"expectedBytes\": 406, "
                          "\"readableSamples\": 7296, \"readableSeconds\": 0.912, "
                          "\"error\": \"truncated: the file ends at byte 300 of the 406 its header "
                          "asks for, at 0.9 s of 1.3 s\", \"status\": 2}\n"),
            std::string::npos)
      << json.out;
}

// A footer of a later version, with fields this program does not know, a longer source
// field and flags it does not know: read, and its source's format comes back.
TEST(Footer, ANewerFooterIsRead) {
  const Bytes classic(smallPacked().file.begin(), smallPacked().file.begin() + kClassicSize);
  Bytes source;
  putLe(source, 12000, 4);
  for (std::uint32_t v : {16u, 1u, 1u, 0u, 0x0101u, 0xBEEFu}) putLe(source, v, 2);
  const Bytes footer = FooterBuilder(4)
                           .field(900, {'l', 'a', 't', 'e', 'r'})
                           .dataCrc(referenceCrc32(classic))
                           .field(2, source)
                           .field(0xFFFE, Bytes(40, 7))
                           .finish();
  MemoryFileSystem files;
  files.add("new.QLO", test::joined(classic, footer));
  const Ran info = run(files, {"info", "new.QLO"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(info.out.ends_with("\n  source before packing: 12000 Hz 16-bit PCM, mono\n  checksum ok\n"))
      << info.out;
  const Ran unpack = run(files, {"unpack", "new.QLO"});
  EXPECT_EQ(unpack.status, 0) << unpack.err;
  EXPECT_EQ(unpack.out.substr(0, unpack.out.find(" bytes")),
            "new.QLO -> new.WAV: narrow band at 703 Hz, factor 64, written as the source was, at 12000 Hz "
            "16-bit, " + std::to_string(files.find("new.WAV")->bytes.size()));
  const testing::DecodedRecording got = testing::readRecording(files.find("new.WAV")->bytes);
  ASSERT_TRUE(got.opened);
  EXPECT_EQ(got.sampleRate, 12000);
  EXPECT_EQ(got.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_NEAR(static_cast<double>(got.samples.size()), kSamples * 1.5, 1.0);
}

// With a footer that says the source was converted: its own format by default, --exact
// the classic restoration, --rate and --bits each change one part, and the time comes back.
TEST(Footer, UnpackChoosesTheResultsFormat) {
  const Bytes classic(smallPacked().file.begin(), smallPacked().file.begin() + kClassicSize);
  Bytes source;
  putLe(source, 22050, 4);
  for (std::uint32_t v : {32u, 2u, 2u, 2u, 1u}) putLe(source, v, 2);  // float, stereo, channel 2
  Bytes time;
  putLe(time, static_cast<std::uint64_t>(-86400), 8);
  putLe(time, 5, 4);
  const Bytes footer = FooterBuilder().dataCrc(referenceCrc32(classic)).field(2, source).field(5, time).finish();
  const struct {
    std::vector<std::string> options;
    int rate;
    int coding;  // 0: the exact restoration
  } cases[] = {
      {{}, 22050, SF_FORMAT_FLOAT},
      {{"--exact"}, 8000, 0},
      {{"--rate", "16000"}, 16000, SF_FORMAT_FLOAT},
      {{"--bits", "8"}, 22050, SF_FORMAT_PCM_U8},
      {{"--rate", "8000", "--bits", "16"}, 8000, SF_FORMAT_PCM_16},
  };
  for (const auto& c : cases) {
    MemoryFileSystem files;
    files.add("f.QLO", test::joined(classic, footer));
    std::vector<std::string> words = {"unpack"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    words.push_back("f.QLO");
    const Ran r = run(files, words);
    ASSERT_EQ(r.status, 0) << r.err;
    const MemoryFile& result = *files.find("f.WAV");
    EXPECT_EQ(result.modifiedSeconds, -86400);
    EXPECT_EQ(result.modifiedNanoseconds, 5u);
    if (c.coding == 0) {
      EXPECT_EQ(result.bytes, smallPacked().rebuilt);
      continue;
    }
    const testing::DecodedRecording got = testing::readRecording(result.bytes);
    ASSERT_TRUE(got.opened);
    EXPECT_EQ(got.sampleRate, c.rate);
    EXPECT_EQ(got.channels, 1);
    EXPECT_EQ(got.format, SF_FORMAT_WAV | c.coding);
  }
}

}  // namespace
}  // namespace quillo::cli
