// The dialogue and recordings in other formats, through the real binary: a classic file is
// read as it always was, byte for byte; a RIFF/WAVE file it would misread is converted,
// with one line to say so, and packs as the converted stream would; a file that cannot be
// converted is refused, and nothing is written.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <sstream>

#include <gtest/gtest.h>

#include "audio/converting_source.h"
#include "driver/program.h"
#include "tests/support/audio_files.h"
#include "tests/support/kernel_params.h"
#include "tests/support/program_runner.h"
#include "tests/support/signal_measures.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::bannerText;
using testing::Bytes;
using testing::RecordingPlan;
using testing::runQuillo;
using testing::RunResult;
using testing::TempFolder;

constexpr double kBinHz = 8000.0 / 1024.0;
const std::string kAfterReply = " \r\n";

// The dialogue as it reads without the audio front end: every file taken as it is.
RunResult classicRun(MemoryFileSystem& files, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  RunResult result;
  result.status = runProgram(in, out, err, files, testing::testKernels(), nullptr);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// A 710 Hz tone, at half of full scale in the first channel and at 0.4 in the others.
RecordingPlan tonePlan(int format, int channels, int rate, double seconds, std::string title = "") {
  return {format,
          channels,
          rate,
          static_cast<std::int64_t>(seconds * rate),
          [rate](std::int64_t frame, int channel) {
            const double t = static_cast<double>(frame) / rate;
            return (channel == 0 ? 0.5 : 0.4) * std::sin(2.0 * std::numbers::pi * 710.0 * t);
          },
          std::move(title)};
}

// The stream the audio front end makes of a recording: the classic header and the samples.
Bytes convertedStream(const Bytes& recording) {
  auto opened = ConvertingSource::openMemory(std::make_shared<const Bytes>(recording));
  EXPECT_TRUE(opened.source) << opened.error.text;
  if (!opened.source) return {};
  Bytes stream;
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    const std::int64_t got = opened.source->readSome(buffer.data(), buffer.size());
    if (got <= 0) break;
    stream.insert(stream.end(), buffer.begin(), buffer.begin() + got);
  }
  return stream;
}

// The rebuilt file opens as an 8000 Hz 8-bit mono WAV file of `samples` samples, and its
// tone stands within a bin of 710 Hz.
void expectPlayable(const Bytes& rebuilt, std::size_t samples) {
  const testing::DecodedRecording got = testing::readRecording(rebuilt);
  ASSERT_TRUE(got.opened);
  EXPECT_EQ(got.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  EXPECT_EQ(got.channels, 1);
  EXPECT_EQ(got.sampleRate, 8000);
  EXPECT_EQ(got.samples.size(), samples);
  EXPECT_NEAR(testing::toneFrequency(got.samples, 8000, 50, 3950), 710.0, kBinHz);
}

// The 44-byte header most programs write for 8-bit mono PCM at 8000 Hz is classic: the
// packed file is the one the dialogue always wrote, the header's first 58 bytes in it.
TEST(ConversionsEndToEnd, TheFortyFourByteHeaderPacksAsItAlwaysDid) {
  const Bytes source =
      testing::writeRecording(tonePlan(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 5));
  ASSERT_EQ(testing::toString(Bytes(source.begin() + 36, source.begin() + 40)), "data");
  ASSERT_EQ(source.size(), 44u + 40000u);

  TempFolder folder;
  folder.write("S.WAV", source);
  const RunResult run = runQuillo(folder.path(), "S\n");
  MemoryFileSystem classic;
  classic.add("S.WAV", source);
  const RunResult expected = classicRun(classic, "S\n");
  ASSERT_TRUE(expected.out.ends_with("Packing complete\r\n")) << expected.out;
  EXPECT_EQ(run.out, expected.out);
  EXPECT_EQ(run.status, 0);
  const Bytes packed = folder.read("S.QLO");
  EXPECT_EQ(packed, classic.find("S.QLO")->bytes);
  ASSERT_GE(packed.size(), 62u);
  EXPECT_TRUE(std::equal(source.begin(), source.begin() + 58, packed.begin() + 4));
}

// A 12 kHz 16-bit stereo recording: one line says what is converted, and the rest of the
// session, the packed file and its unpacking are what the converted stream gives as a
// classic file.
TEST(ConversionsEndToEnd, TwelveKilohertzStereoIsConvertedAndSaysSo) {
  const Bytes source =
      testing::writeRecording(tonePlan(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 12000, 5));
  const Bytes stream = convertedStream(source);
  ASSERT_EQ(stream.size(), 58u + 40000u);
  MemoryFileSystem classic;
  classic.add("S.WAV", stream);
  const RunResult classicPack = classicRun(classic, "S\n");
  ASSERT_TRUE(classicPack.out.ends_with("Packing complete\r\n")) << classicPack.out;
  const std::string lead = bannerText() + kAfterReply;
  ASSERT_TRUE(classicPack.out.starts_with(lead));

  TempFolder folder;
  folder.write("S.WAV", source);
  const RunResult pack = runQuillo(folder.path(), "S\n");
  EXPECT_EQ(pack.out, lead + "Converting 12000 Hz 16-bit stereo to 8000 Hz 8-bit mono\r\n" +
                          classicPack.out.substr(lead.size()));
  EXPECT_EQ(pack.err, "");
  EXPECT_EQ(pack.status, 0);
  const Bytes packed = folder.read("S.QLO");
  EXPECT_EQ(packed, classic.find("S.QLO")->bytes);

  // Unpacked with the source moved aside, as the classic file's packed file unpacks.
  fs::rename(folder / "S.WAV", folder / "source");
  const RunResult unpack = runQuillo(folder.path(), "S\n\n");
  classic.remove("S.WAV");
  const RunResult classicUnpack = classicRun(classic, "S\n\n");
  ASSERT_TRUE(classicUnpack.out.ends_with("Unpacking complete\r\n")) << classicUnpack.out;
  EXPECT_EQ(unpack.out, classicUnpack.out);
  EXPECT_EQ(unpack.status, 0);
  const Bytes rebuilt = folder.read("S.WAV");
  EXPECT_EQ(rebuilt, classic.find("S.WAV")->bytes);
  expectPlayable(rebuilt, 40000);
}

// An 8-bit 8000 Hz file whose samples start after a LIST chunk: read as it is, its first
// 58 bytes would be taken for a header and part of the LIST chunk for samples, and the
// rebuilt file would open in no player. It is converted, and the rebuilt file opens.
TEST(ConversionsEndToEnd, AListChunkBeforeTheSamplesIsConverted) {
  const Bytes source = testing::writeRecording(
      tonePlan(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 5, "night on 40 m"));
  ASSERT_NE(testing::toString(source).find("LIST"), std::string::npos);
  TempFolder folder;
  folder.write("S.WAV", source);
  const RunResult pack = runQuillo(folder.path(), "S\n");
  const std::string lead = bannerText() + kAfterReply;
  EXPECT_TRUE(
      pack.out.starts_with(lead + "Converting 8000 Hz 8-bit mono to 8000 Hz 8-bit mono\r\n"))
      << pack.out;
  EXPECT_TRUE(pack.out.ends_with("Packing complete\r\n")) << pack.out;
  EXPECT_EQ(pack.status, 0);

  fs::rename(folder / "S.WAV", folder / "source");
  const RunResult unpack = runQuillo(folder.path(), "S\n\n");
  EXPECT_TRUE(unpack.out.ends_with("Unpacking complete\r\n")) << unpack.out;
  expectPlayable(folder.read("S.WAV"), 40000);

  // The classic reading of the same file, for contrast: its rebuilt file does not open.
  MemoryFileSystem classic;
  classic.add("S.WAV", source);
  ASSERT_TRUE(classicRun(classic, "S\n").out.ends_with("Packing complete\r\n"));
  classic.remove("S.WAV");
  ASSERT_TRUE(classicRun(classic, "S\n\n").out.ends_with("Unpacking complete\r\n"));
  EXPECT_FALSE(testing::readRecording(classic.find("S.WAV")->bytes).opened);
}

// A RIFF/WAVE file that cannot be converted: the conversion's line, the reason, and
// "Nothing to do"; exit status 0 as for every refusal, and nothing written.
TEST(ConversionsEndToEnd, WhatCannotBeConvertedIsRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Bytes noChannels =
      testing::writeRecording(tonePlan(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 12000, 2));
  noChannels[22] = 0;
  const struct {
    const char* name;
    Bytes bytes;
    std::string lines;
  } table[] = {
      {"zero channels", noChannels,
       "Converting 12000 Hz 16-bit 0-channel to 8000 Hz 8-bit mono\r\n"
       "Can not convert S.WAV: the recording has no channels\r\n"},
      {"a rate under 4000 Hz",
       testing::writeRecording(tonePlan(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 3000, 5)),
       "Converting 3000 Hz 16-bit mono to 8000 Hz 8-bit mono\r\n"
       "Can not convert S.WAV: the sample rate of 3000 Hz is below 4000 Hz\r\n"},
      {"a NaN sample",
       testing::writeRecording({SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 12000, 36000,
                                [&](std::int64_t j, int) { return j == 1500 ? nan : 0.25; }, ""}),
       "Converting 12000 Hz 32-bit float mono to 8000 Hz 8-bit mono\r\n"
       "Can not convert S.WAV: the sample at 0.125 s (frame 1500) is not a finite number\r\n"},
      {"an empty data chunk",
       testing::writeRecording(tonePlan(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0)),
       "Converting 44100 Hz 16-bit stereo to 8000 Hz 8-bit mono\r\n"
       "Can not convert S.WAV: the recording holds no samples\r\n"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("S.WAV", c.bytes);
    const RunResult run = runQuillo(folder.path(), "S\n");
    EXPECT_EQ(run.out, bannerText() + kAfterReply + c.lines + "Nothing to do\r\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(folder.listing(), std::vector<std::string>{"S.WAV"});
  }
}

}  // namespace
}  // namespace quillo
