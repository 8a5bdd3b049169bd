// Converted recordings held to the bytes this program has always made of them: a change
// in how often the recording is decoded and resampled, or in how the 8-bit samples are
// rounded, must leave every converted stream exactly as it was. The recordings are made
// here (a tone, a second weaker one and a little deterministic noise); the streams they
// convert to are the files in tests/golden/converted/, written by an earlier build.
//
// The audio libraries choose their own vector paths, and a recording converted on
// another kind of processor may differ by a step; the files were written on x86-64, so
// the comparison is made there only. QUILLO_WRITE_GOLDEN=FOLDER writes them anew.
#include <sndfile.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "audio/converting_source.h"
#include "tests/support/audio_files.h"

namespace quillo {
namespace {

using testing::Bytes;
using testing::RecordingPlan;

struct GoldenCase {
  const char* name;
  int format;
  int channels;
  int rate;
  std::int32_t channel;  // 0 mixes
};

const GoldenCase kCases[] = {
    {"wav-12000-pcm16-mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 12000, 0},
    {"wav-48000-pcm16-stereo-mixed", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 0},
    {"wav-48000-pcm16-stereo-channel2", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 2},
    {"wav-44100-float-mono", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, 0},
    {"flac-16000-pcm24-mono", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 16000, 0},
    {"wav-8000-ulaw-mono", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000, 0},
};

// 1.3 s of a 703 Hz tone and a 1500 Hz one 20 dB down, the second channel a little
// quieter, over noise from a fixed linear congruential sequence.
RecordingPlan planFor(const GoldenCase& c, double seconds = 1.3) {
  const int rate = c.rate;
  return {c.format, c.channels, rate, static_cast<std::int64_t>(seconds * rate),
          [rate](std::int64_t frame, int channel) {
            std::uint32_t x = static_cast<std::uint32_t>(frame * 2654435761u + channel * 40503u);
            x = x * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 0.02;
            const double t = static_cast<double>(frame) / rate;
            const double level = channel == 0 ? 0.5 : 0.35;
            return level * std::sin(2.0 * std::numbers::pi * 703.0 * t) +
                   0.05 * std::sin(2.0 * std::numbers::pi * 1500.0 * t) + noise;
          },
          ""};
}

Bytes pass(ByteDevice& device) {
  Bytes all;
  std::uint8_t buffer[4096];
  for (;;) {
    const std::int64_t got = device.readSome(buffer, sizeof buffer);
    EXPECT_GE(got, 0);
    if (got <= 0) break;
    all.insert(all.end(), buffer, buffer + got);
  }
  return all;
}

TEST(ConvertedGolden, EveryFormatConvertsToTheBytesItAlwaysDid) {
  const char* writeTo = std::getenv("QUILLO_WRITE_GOLDEN");
#if !defined(__x86_64__)
  if (writeTo == nullptr) GTEST_SKIP() << "the converted streams were written on x86-64";
#endif
  for (const GoldenCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes recording = testing::writeRecording(planFor(c));
    ConvertOptions options;
    options.channel = c.channel;
    auto opened = ConvertingSource::openMemory(std::make_shared<const Bytes>(recording), options);
    ASSERT_TRUE(opened.source) << opened.error.text;
    const Bytes first = pass(*opened.source);
    ASSERT_TRUE(opened.source->rewind());
    const Bytes second = pass(*opened.source);
    EXPECT_EQ(first, second);
    const std::string file = std::string(c.name) + ".raw";
    if (writeTo != nullptr) {
      ASSERT_TRUE(testing::writeFile(std::string(writeTo) + "/" + file, first));
      continue;
    }
    const Bytes golden = testing::readFile(std::string(QUILLO_SOURCE_DIR) + "/tests/golden/converted/" + file);
    ASSERT_FALSE(golden.empty()) << "no golden file " << file;
    EXPECT_EQ(first, golden);
  }
}

// TMPDIR set for the life of a test, then put back.
class TemporaryFolderSetting {
 public:
  explicit TemporaryFolderSetting(const char* folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old, hadOld_ = true;
    ::setenv("TMPDIR", folder, 1);
  }
  ~TemporaryFolderSetting() {
    if (hadOld_) {
      ::setenv("TMPDIR", old_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

// Where no temporary file can be made, nothing is kept and every pass converts the
// recording again: the same bytes as when the first conversion is kept.
TEST(ConvertedGolden, WithNothingKeptEveryPassConvertsAgainToTheSameBytes) {
  for (const GoldenCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes recording = testing::writeRecording(planFor(c));
    ConvertOptions options;
    options.channel = c.channel;
    auto kept = ConvertingSource::openMemory(std::make_shared<const Bytes>(recording), options);
    ASSERT_TRUE(kept.source);
    const Bytes expected = pass(*kept.source);

    const TemporaryFolderSetting nowhere("/nonexistent/quillo-test");
    auto again = ConvertingSource::openMemory(std::make_shared<const Bytes>(recording), options);
    ASSERT_TRUE(again.source) << again.error.text;
    EXPECT_EQ(pass(*again.source), expected);
    ASSERT_TRUE(again.source->rewind());
    EXPECT_EQ(pass(*again.source), expected);
  }
}

// A recording cut short after it was opened: with the first conversion kept, every pass
// still yields the recording as it was when opened; converting again, the pass that meets
// the new end fails (it is never padded with silence).
TEST(ConvertedGolden, ARecordingCutShortAfterOpeningIsNeverPaddedWithSilence) {
  // Long enough that no reader holds all of it in a buffer.
  const Bytes recording = testing::writeRecording(planFor(kCases[0], 30.0));
  const std::string path = ::testing::TempDir() + "/quillo-shrinking-" + std::to_string(::getpid()) + ".wav";
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "first conversion kept" : "converted again");
    ASSERT_TRUE(testing::writeFile(path, recording));
    auto whole = ConvertingSource::openMemory(std::make_shared<const Bytes>(recording));
    ASSERT_TRUE(whole.source);
    const Bytes expected = pass(*whole.source);

    std::unique_ptr<TemporaryFolderSetting> nowhere;
    if (!keep) nowhere = std::make_unique<TemporaryFolderSetting>("/nonexistent/quillo-test");
    auto opened = ConvertingSource::open(path);
    ASSERT_TRUE(opened.source) << opened.error.text;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(recording.size() / 3)), 0);
    Bytes got;
    std::uint8_t buffer[4096];
    std::int64_t n = 0;
    while ((n = opened.source->readSome(buffer, sizeof buffer)) > 0) got.insert(got.end(), buffer, buffer + n);
    if (keep) {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(got, expected);
    } else {
      EXPECT_EQ(n, -1);
      EXPECT_LT(got.size(), expected.size());
      EXPECT_NE(opened.source->lastError().text.find("changed while it was being read"), std::string::npos)
          << opened.source->lastError().text;
    }
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace quillo
