// Recordings that are damaged or awkward, through the real binary: a RIFF/WAVE file that
// cannot be parsed is refused rather than packed as raw bytes, a damaged MP3's decoder
// keeps its complaints to itself, and a codec that cannot seek back is packed all the same.
#include <sndfile.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/audio_files.h"
#include "tests/support/packed_footer.h"
#include "tests/support/program_runner.h"
#include "tests/support/signal_measures.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::RunOptions;
using testing::RunResult;
using testing::TempFolder;

RunResult cli(const TempFolder& folder, std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  return testing::runQuillo(folder.path(), "", options);
}

void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putChunk(Bytes& out, const char* name, const Bytes& body, std::int64_t declared = -1) {
  out.insert(out.end(), name, name + 4);
  put32(out, static_cast<std::uint32_t>(declared >= 0 ? declared : static_cast<std::int64_t>(body.size())));
  out.insert(out.end(), body.begin(), body.end());
}

// The fmt and data chunks of a 16 kHz 16-bit mono 700 Hz tone, as libsndfile writes them.
struct Chunks {
  Bytes fmt, data;
};

Chunks toneChunks() {
  testing::RecordingPlan plan;
  plan.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  plan.sampleRate = 16000;
  plan.frames = 16000 * 3;
  plan.signal = testing::toneSignal(700.0, 0.5, plan.sampleRate);
  const Bytes file = testing::writeRecording(plan);
  Chunks chunks;
  // libsndfile's plain WAV: fmt at 12 (16 bytes of body), data at 36.
  chunks.fmt.assign(file.begin() + 20, file.begin() + 36);
  chunks.data.assign(file.begin() + 44, file.end());
  return chunks;
}

Bytes riff(const Bytes& chunks) {
  Bytes out = {'R', 'I', 'F', 'F'};
  put32(out, static_cast<std::uint32_t>(chunks.size() + 4));
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

TEST(DamagedRecordings, AMalformedWavIsRefusedNotPackedAsRawBytes) {
  const Chunks tone = toneChunks();
  Bytes shortFmt(tone.fmt.begin(), tone.fmt.begin() + 14);
  struct Case {
    const char* name;
    Bytes chunks;
    std::string reason;
  };
  Bytes dataFirst, fmtTooShort, junk, fmtPastEnd, oddNoPad;
  putChunk(dataFirst, "data", tone.data);
  putChunk(dataFirst, "fmt ", tone.fmt);
  putChunk(fmtTooShort, "fmt ", shortFmt);
  putChunk(fmtTooShort, "data", tone.data);
  putChunk(junk, "JUNK", Bytes(8, 0), 0x80000000LL);
  putChunk(junk, "fmt ", tone.fmt);
  putChunk(junk, "data", tone.data);
  putChunk(fmtPastEnd, "fmt ", tone.fmt, 0x100000);
  putChunk(oddNoPad, "fmt ", tone.fmt);
  putChunk(oddNoPad, "LIST", Bytes{'a', 'b', 'c'});
  putChunk(oddNoPad, "data", tone.data);
  const Case cases[] = {
      {"data-first.wav", dataFirst, "the data chunk comes before the fmt chunk"},
      {"short-fmt.wav", fmtTooShort, "the fmt chunk has 14 bytes, fewer than 16"},
      {"junk.wav", junk, "the JUNK chunk of 2147483648 bytes runs past the end of the file"},
      {"fmt-past-end.wav", fmtPastEnd, "the fmt chunk of 1048576 bytes runs past the end of the file"},
      {"odd.wav", oddNoPad, "a chunk of odd size lacks its pad byte"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.write(c.name, riff(c.chunks));
    for (const char* command : {"pack", "info"}) {
      RunResult r = cli(folder, {command, c.name});
      EXPECT_EQ(r.err, std::string("quillo: ") + c.name + ": malformed WAV (" + c.reason + ")\n") << command;
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(folder.listing(), std::vector<std::string>{c.name});
  }

  // What a program writing to a pipe leaves (data and RIFF sizes it could not know) reads
  // to the end of the file, and packs as the whole file does.
  TempFolder folder;
  Bytes whole, piped;
  putChunk(whole, "fmt ", tone.fmt);
  putChunk(whole, "data", tone.data);
  putChunk(piped, "fmt ", tone.fmt);
  putChunk(piped, "data", tone.data, 0xFFFFFFFFLL);
  folder.write("whole.wav", riff(whole));
  Bytes pipedFile = riff(piped);
  std::fill(pipedFile.begin() + 4, pipedFile.begin() + 8, 0xFF);
  folder.write("piped.wav", pipedFile);
  ASSERT_EQ(cli(folder, {"pack", "-q", "whole.wav", "piped.wav"}).status, 0);
  EXPECT_EQ(testing::classicPart(folder.read("piped.QLO")), testing::classicPart(folder.read("whole.QLO")));
}

// A damaged MP3 frame makes the decoder complain on its own; none of that reaches the
// error output, whose lines stay the program's own.
TEST(DamagedRecordings, ADecodersOwnMessagesStayOffTheErrorOutput) {
  testing::RecordingPlan plan;
  plan.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  plan.sampleRate = 16000;
  plan.frames = 16000 * 5;
  plan.signal = testing::toneSignal(700.0, 0.25, plan.sampleRate);
  Bytes mp3 = testing::writeRecording(plan);
  if (mp3.size() < 1000) GTEST_SKIP() << "this libsndfile writes no MP3";
  for (std::size_t at = 200; at < mp3.size(); at += 97) mp3[at] ^= 0xA5;
  TempFolder folder;
  folder.write("bad.mp3", mp3);
  for (const char* command : {"info", "pack"}) {
    RunResult r = cli(folder, {command, "bad.mp3"});
    const std::string own = "quillo: bad.mp3: ";
    std::size_t lines = 0;
    for (std::size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1) {
      ++lines;
      EXPECT_EQ(r.err.compare(at, own.size(), own), 0) << command << ": " << r.err;
    }
    EXPECT_LE(lines, 1U) << r.err;
  }
}

// GSM 6.10 WAV: the second pass cannot seek back, so the recording is opened again.
TEST(DamagedRecordings, AGsmWavIsPackedAndUnpacked) {
  testing::RecordingPlan plan;
  plan.format = SF_FORMAT_WAV | SF_FORMAT_GSM610;
  plan.sampleRate = 8000;
  plan.frames = 8000 * 5;
  plan.signal = testing::toneSignal(700.0, 0.5, plan.sampleRate);
  TempFolder folder;
  folder.write("g.wav", testing::writeRecording(plan));
  RunResult packed = cli(folder, {"pack", "g.wav"});
  EXPECT_EQ(packed.status, 0) << packed.err;
  // The passband's middle at its true frequency, within a bin of the tone.
  EXPECT_NE(packed.out.find("narrow band at 695 Hz"), std::string::npos) << packed.out;
  RunResult unpacked = cli(folder, {"unpack", "-o", "back.WAV", "g.QLO"});
  EXPECT_EQ(unpacked.status, 0) << unpacked.err;
  // GSM fills its last frame of 160 samples: 40320 come back, the 700 Hz tone in them.
  const testing::DecodedRecording back = testing::readRecording(folder.read("back.WAV"));
  ASSERT_TRUE(back.opened);
  EXPECT_EQ(back.samples.size(), 40320U);
  EXPECT_NEAR(testing::toneFrequency(back.samples, 8000.0, 50, 3900), 700.0, 8000.0 / 1024.0);
}

}  // namespace
}  // namespace quillo
