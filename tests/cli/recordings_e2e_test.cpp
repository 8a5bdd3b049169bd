// Recordings of every kind through the real binary: `quillo pack` converts them to the
// 8000 Hz 8-bit stream and packs that, `quillo unpack` rebuilds them in the source's own
// rate and width, at 8000 Hz 8-bit (--exact) or at the rate and width asked for, and the
// rebuilt tones stand where the source's stood.
// A file that cannot be converted gets one line on standard error and leaves the folder
// as it was.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/spectrum_survey.h"
#include "format/packed_format.h"
#include "tests/support/audio_files.h"
#include "tests/support/program_runner.h"
#include "tests/support/signal_measures.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::RecordingPlan;
using testing::RunResult;
using testing::TempFolder;

constexpr double kBinHz = 8000.0 / 1024.0;

RunResult cli(const TempFolder& folder, std::vector<std::string> args) {
  testing::RunOptions options;
  options.args = std::move(args);
  return testing::runQuillo(folder.path(), "", options);
}

std::int32_t fieldAt(const Bytes& file, std::size_t offset) {
  return decodeInt32({file[offset], file[offset + 1], file[offset + 2], file[offset + 3]});
}

// Channel c holds the tones of tones[c], each at 0.5 of full scale divided among them.
std::function<double(std::int64_t, int)> channelTones(std::vector<std::vector<double>> tones,
                                                      int rate) {
  return [tones = std::move(tones), rate](std::int64_t frame, int channel) {
    const std::vector<double>& mine = tones[static_cast<std::size_t>(channel)];
    double v = 0.0;
    for (double hz : mine) {
      v += 0.5 / static_cast<double>(mine.size()) *
           std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(frame) / rate);
    }
    return v;
  };
}

// The least a rebuilt steady tone stands above everything else. A tone converted at its
// peak of 127 steps carries 127^2 / 2 against the 1/12 of a rounding to whole steps:
// 49.9 dB. Three such roundings stand between the source and a rebuild (the conversion to
// 8 bits, the stored pair bytes, the rebuilt samples), and the pair bytes are truncated
// rather than rounded, which doubles their error's size: 1 + 4 + 1 times the power, so
// 49.9 - 7.8 = 42.1 dB. A tone up to a bin from the carrier turns its stored envelope by
// up to an eighth of a turn from pair to pair at factor 128, and the rebuild's
// interpolation between pairs dips its size to cos(pi / 8) of itself half-way: a ripple
// at the pair rate whose sidebands stand 31.5 dB below the tone. A rebuild that lost a
// sample, mixed at the wrong phase, took the wrong channel, or was written at a rate other
// than its header says lands near 0 dB or below.
constexpr double kMinimumToneSnrDb = 30.0;
// How far the rebuild of QUILLO's conversion may stand from the rebuild of the best 8-bit
// conversion of the same recording, both through the same binary.
constexpr double kSnrToleranceDb = 1.0;
// A tone of the channel not taken, against everything else.
constexpr double kMaximumDroppedToneSnrDb = -30.0;

struct GoodCase {
  const char* name;
  RecordingPlan plan;
  std::int32_t channel;          // --channel N, or 0 to mix them
  std::string converted;         // what the pack line says of the source
  std::vector<double> kept;      // the tones the rebuild holds
  std::vector<double> dropped;   // tones of a channel not taken
  std::int64_t cutFrames = 0;    // frames cut off the end (and a stray byte besides)
};

const std::int64_t kSeconds = 3;

RecordingPlan plan(int format, int channels, int rate, std::vector<std::vector<double>> tones,
                   std::string title = "") {
  return {format, channels, rate, kSeconds * rate, channelTones(std::move(tones), rate),
          std::move(title)};
}

std::vector<GoodCase> goodCases() {
  const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // clang-format off
  return {
      {"16-bit mono at 12 kHz", plan(wav16, 1, 12000, {{700}}), 0,
       "12000 Hz 16-bit mono", {700}, {}},
      {"24-bit mono at 44.1 kHz", plan(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 44100, {{1000}}), 0,
       "44100 Hz 24-bit mono", {1000}, {}},
      {"32-bit float mono at 48 kHz", plan(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, {{1500}}), 0,
       "48000 Hz 32-bit float mono", {1500}, {}},
      {"16-bit stereo at 48 kHz, its channels mixed", plan(wav16, 2, 48000, {{700}, {720}}), 0,
       "48000 Hz 16-bit stereo", {700, 720}, {}},
      {"16-bit stereo at 48 kHz, channel 2 taken", plan(wav16, 2, 48000, {{700}, {720}}), 2,
       "48000 Hz 16-bit stereo, channel 2", {720}, {700}},
      {"8-bit mono at 8000 Hz behind a LIST chunk",
       plan(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, {{700}}, "night on 40 m"), 0,
       "8000 Hz 8-bit mono", {700}, {}},
      {"FLAC 16-bit stereo at 44.1 kHz",
       plan(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, {{1200}, {1200}}), 0,
       "44100 Hz 16-bit stereo FLAC", {1200}, {}},
      {"16-bit mono at 12 kHz whose data chunk declares more than the file holds",
       plan(wav16, 1, 12000, {{700}}), 0,
       "12000 Hz 16-bit mono", {700}, {}, 12000},
  };
  // clang-format on
}

// The time every source is given before it is packed, and its result gets back.
constexpr std::int64_t kSourceSeconds = 1600000000;
constexpr std::uint32_t kSourceNanoseconds = 123456789;

// A recording packed by the binary in a fresh folder, and unpacked as it was (by
// default), exactly (--exact) and at 12000 Hz 16-bit; the folder's listing at the end.
struct Trip {
  RunResult pack;
  Bytes packed;
  RunResult ownRun;
  Bytes own;
  std::pair<std::int64_t, std::uint32_t> ownTime;
  RunResult plainRun;
  Bytes plain;
  RunResult highRun;
  Bytes high;
  std::vector<std::string> listing;
};

Trip roundTrip(const std::string& file, const Bytes& source,
               const std::vector<std::string>& options) {
  TempFolder folder;
  folder.write(file, source);
  EXPECT_TRUE(testing::setModificationTime(folder / file, kSourceSeconds, kSourceNanoseconds));
  std::vector<std::string> args = {"pack"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(file);
  Trip trip;
  trip.pack = cli(folder, args);
  const std::string packedName = fs::path(file).replace_extension(".QLO").string();
  trip.packed = folder.read(packedName);
  trip.ownRun = cli(folder, {"unpack", "-o", "own.WAV", packedName});
  trip.own = folder.read("own.WAV");
  trip.ownTime = testing::modificationTime(folder / "own.WAV");
  trip.plainRun = cli(folder, {"unpack", "--exact", "-o", "plain.WAV", packedName});
  trip.plain = folder.read("plain.WAV");
  trip.highRun =
      cli(folder, {"unpack", "--rate", "12000", "--bits", "16", "-o", "high.WAV", packedName});
  trip.high = folder.read("high.WAV");
  trip.listing = folder.listing();
  return trip;
}

// The middle second of a rebuilt file read back: libsndfile opens it with the rate and
// width it claims, the sample count is right, each tone kept stands within a bin of where
// it stood, a tone not taken is absent; the tones' share in decibels.
double measureRebuilt(const Bytes& file, int rate, int subformat, double samples,
                      const GoodCase& c) {
  const testing::DecodedRecording got = testing::readRecording(file);
  EXPECT_TRUE(got.opened);
  if (!got.opened) return -300.0;
  EXPECT_EQ(got.format, SF_FORMAT_WAV | subformat);
  EXPECT_EQ(got.channels, 1);
  EXPECT_EQ(got.sampleRate, rate);
  EXPECT_NEAR(static_cast<double>(got.samples.size()), samples, 1.0);
  const auto count = static_cast<std::size_t>(rate);
  // Each tone kept is the strongest component between the midpoints to its neighbours.
  for (std::size_t k = 0; k < c.kept.size(); ++k) {
    const double low = k == 0 ? 50.0 : (c.kept[k - 1] + c.kept[k]) / 2;
    const double high =
        k + 1 == c.kept.size() ? rate / 2.0 - 50.0 : (c.kept[k] + c.kept[k + 1]) / 2;
    EXPECT_NEAR(testing::toneFrequency(got.samples, rate, low, high, count), c.kept[k], kBinHz);
  }
  for (double hz : c.dropped) {
    EXPECT_LE(testing::toneSnrDb(got.samples, rate, hz, count), kMaximumDroppedToneSnrDb) << hz;
  }
  return testing::tonesSnrDb(got.samples, rate, c.kept, count);
}

TEST(RecordingsEndToEnd, EveryKindPacksAndUnpacksAsWellAsTheBestConversion) {
  for (const GoodCase& c : goodCases()) {
    SCOPED_TRACE(c.name);
    Bytes source = testing::writeRecording(c.plan);
    ASSERT_FALSE(source.empty());
    std::int64_t frames = c.plan.frames;
    if (c.cutFrames > 0) {
      const std::size_t frameBytes = static_cast<std::size_t>(c.plan.channels) * 2;
      source.erase(source.end() - static_cast<std::ptrdiff_t>(c.cutFrames * frameBytes + 1),
                   source.end());
      frames -= c.cutFrames + 1;
    }
    const testing::DecodedRecording decoded = testing::readRecording(source, c.channel);
    ASSERT_EQ(static_cast<std::int64_t>(decoded.samples.size()), frames);
    const Trip reference = roundTrip(
        "best.WAV", testing::bestClassicConversion(decoded.samples, c.plan.sampleRate), {});
    ASSERT_EQ(reference.pack.status, 0) << reference.pack.err;
    const bool flac = (c.plan.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    const std::string file = flac ? "rec.flac" : "rec.wav";
    std::vector<std::string> options;
    if (c.channel != 0) options = {"--channel", std::to_string(c.channel)};
    const Trip trip = roundTrip(file, source, options);

    EXPECT_EQ(trip.pack.err, "");
    ASSERT_EQ(trip.pack.status, 0);
    const Bytes& qlo = trip.packed;
    ASSERT_GT(qlo.size(), static_cast<std::size_t>(packed::narrowBodyOffset));
    ASSERT_EQ(qlo[packed::packModeOffset], packed::narrowMode);
    const std::int32_t count = fieldAt(qlo, packed::sampleCountOffset);
    EXPECT_NEAR(count, static_cast<double>(frames) * 8000.0 / c.plan.sampleRate, 1.0);
    // The header written for the converted stream: exact for its sample count.
    EXPECT_EQ(Bytes(qlo.begin() + 4, qlo.begin() + 62), testing::wavHeaderFor(count));
    // The survey decides as it does on the best conversion.
    const std::int32_t center = fieldAt(qlo, packed::centerBinOffset);
    const std::int32_t factor = fieldAt(qlo, packed::narrowPackFactorOffset);
    EXPECT_EQ(center, fieldAt(reference.packed, packed::centerBinOffset));
    EXPECT_EQ(factor, fieldAt(reference.packed, packed::narrowPackFactorOffset));
    // The line names the middle of the passband at its true frequency: one bin below the
    // carrier, (centerBin - 1) x 7.8125 Hz.
    const long long middleHz = std::llround((center - 1) * 7.8125);
    const std::string line = file + " -> rec.QLO: converted from " + c.converted +
                             ", narrow band at " + std::to_string(middleHz) + " Hz, factor " +
                             std::to_string(factor) + ", " + std::to_string(source.size()) +
                             " -> " + std::to_string(qlo.size()) + " bytes";
    // These tones are clean: the conversion leaves the noise (the rounding alone) below
    // 2 steps, and the line says so where the tone's leakage does not hide it.
    const std::regex fewLevels(
        "(; the 8-bit samples leave the noise at [01]\\.[0-9] steps rms: weak signals drown in the rounding)?\n");
    ASSERT_EQ(trip.pack.out.rfind(line, 0), 0u) << trip.pack.out;
    EXPECT_TRUE(std::regex_match(trip.pack.out.substr(line.size()), fewLevels)) << trip.pack.out;

    EXPECT_EQ(trip.plainRun.err, "");
    EXPECT_EQ(trip.plainRun.status, 0);
    // The header the packed file holds, then its samples.
    EXPECT_EQ(trip.plain.size(), 58u + static_cast<std::size_t>(count));
    EXPECT_TRUE(std::equal(qlo.begin() + 4, qlo.begin() + 62, trip.plain.begin()));
    EXPECT_EQ(trip.highRun.err, "");
    EXPECT_EQ(trip.highRun.status, 0);
    // By default the source's own rate and sample width come back, as a mono file with
    // the source's time.
    EXPECT_EQ(trip.ownRun.err, "");
    EXPECT_EQ(trip.ownRun.status, 0);
    EXPECT_EQ(trip.ownTime, std::make_pair(kSourceSeconds, kSourceNanoseconds));
    const double ownSamples = count * c.plan.sampleRate / 8000.0;
    EXPECT_GE(measureRebuilt(trip.own, c.plan.sampleRate, c.plan.format & SF_FORMAT_SUBMASK,
                             ownSamples, c),
              kMinimumToneSnrDb);
    const struct {
      const Bytes& mine;
      const Bytes& best;
      int rate;
      int subformat;
    } rebuilds[] = {{trip.plain, reference.plain, 8000, SF_FORMAT_PCM_U8},
                    {trip.high, reference.high, 12000, SF_FORMAT_PCM_16}};
    for (const auto& r : rebuilds) {
      SCOPED_TRACE(r.rate);
      const double samples = count * r.rate / 8000.0;
      const double mine = measureRebuilt(r.mine, r.rate, r.subformat, samples, c);
      const double best = measureRebuilt(r.best, r.rate, r.subformat, samples, c);
      EXPECT_GE(mine, kMinimumToneSnrDb);
      EXPECT_NEAR(mine, best, kSnrToleranceDb);
    }
    EXPECT_EQ(trip.listing,
              (std::vector<std::string>{"high.WAV", "own.WAV", "plain.WAV", "rec.QLO", file}));
  }
}

Bytes withBytesAt(Bytes bytes, std::size_t at, std::vector<std::uint8_t> values) {
  std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// The file up to the end of its data chunk's header: the samples it declares are not there.
Bytes cutAfterDataHeader(Bytes bytes) {
  const std::string text(bytes.begin(), bytes.end());
  bytes.resize(text.find("data") + 8);
  return bytes;
}

// A recording that cannot be converted: one line on standard error naming the file and
// saying why, exit status 2, and nothing but the source in the folder, for pack and info.
// Formats other than WAV are named as people name them in the lines about a recording,
// never by the library's file extensions ("M1A", "OGA").
TEST(RecordingsEndToEnd, FormatsNamedAsPeopleNameThem) {
  struct Case {
    std::string file;
    int format;
    int rate;
    std::string converted;
  };
  const Case cases[] = {
      {"rec.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, "22050 Hz 16-bit mono AIFF"},
      {"rec.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, "44100 Hz 16-bit mono FLAC"},
      {"rec.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, "44100 Hz mono Ogg Vorbis"},
      {"rec.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, "48000 Hz mono Opus"},
      {"rec.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, "44100 Hz mono MP3"},
  };
  for (const Case& c : cases) {
    const Bytes bytes = testing::writeRecording(plan(c.format, 1, c.rate, {{700}}));
    if (bytes.empty()) {
      ADD_FAILURE() << "libsndfile cannot write " << c.file;
      continue;
    }
    TempFolder folder;
    folder.write(c.file, bytes);
    const RunResult info = cli(folder, {"info", c.file});
    ASSERT_EQ(info.status, 0) << c.file << ": " << info.err;
    // The recording's own rate in its first line, and the format by name in the second.
    EXPECT_NE(info.out.find(c.file + ": recording, 3.0 s taken at " + std::to_string(c.rate) +
                            " Hz, "),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("\n  converted from " + c.converted + "\n"), std::string::npos)
        << info.out;
    const RunResult pack = cli(folder, {"pack", c.file});
    EXPECT_EQ(pack.out.rfind(c.file + " -> rec.QLO: converted from " + c.converted + ", ", 0), 0u)
        << pack.out << pack.err;
  }
}

TEST(RecordingsEndToEnd, WhatCannotBeConvertedIsRefusedAndNothingIsWritten) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  const int float32 = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  const Bytes mono16 = testing::writeRecording(plan(wav16, 1, 12000, {{700}}));
  const Bytes stereo16 = testing::writeRecording(plan(wav16, 2, 12000, {{700}, {720}}));
  const auto silence = [](std::int64_t, int) { return 0.0; };
  struct BadCase {
    const char* name;
    Bytes bytes;
    std::vector<std::string> options;
    std::string error;  // the whole reason, or its start when it ends in "("
  };
  // clang-format off
  const BadCase table[] = {
      // Format tag 0x1234 in a RIFF/WAVE file: it must convert, and the library cannot read it.
      {"a RIFF/WAVE file the library cannot read", withBytesAt(mono16, 20, {0x34, 0x12}), {},
       "not a recording the audio library can read ("},
      {"zero channels", withBytesAt(mono16, 22, {0, 0}), {}, "the recording has no channels"},
      {"a rate under 4000 Hz", testing::writeRecording(plan(wav16, 1, 3000, {{700}})), {},
       "the sample rate of 3000 Hz is below 4000 Hz"},
      {"a NaN sample",
       testing::writeRecording({float32, 1, 12000, 36000,
                                [&](std::int64_t j, int) { return j == 1500 ? nan : 0.25; }, ""}),
       {}, "the sample at 0.125 s (frame 1500) is not a finite number"},
      {"an infinite sample in the second channel",
       testing::writeRecording(
           {float32, 2, 12000, 36000,
            [&](std::int64_t j, int c) { return j == 6000 && c == 1 ? inf : 0.25; }, ""}),
       {}, "the sample at 0.500 s (frame 6000) is not a finite number"},
      {"an empty data chunk", testing::writeRecording({wav16, 2, 44100, 0, silence, ""}), {},
       "the recording holds no samples"},
      {"a data chunk that declares samples beyond the end of the file", cutAfterDataHeader(mono16),
       {}, "the recording holds no samples"},
      {"the third of two channels", stereo16, {"--channel", "3"},
       "channel 3 was asked for, but the recording has 2 channels"},
      {"the second channel of a classic recording",
       testing::makeRecording(testing::tone(24000, 700, 100)), {"--channel", "2"},
       "channel 2 was asked for, but the recording has 1 channel"},
  };
  // clang-format on
  for (const BadCase& b : table) {
    for (const char* command : {"pack", "info"}) {
      SCOPED_TRACE(std::string(b.name) + ", " + command);
      TempFolder folder;
      folder.write("rec.wav", b.bytes);
      std::vector<std::string> args = {command};
      args.insert(args.end(), b.options.begin(), b.options.end());
      args.push_back("rec.wav");
      const RunResult r = cli(folder, args);
      EXPECT_EQ(r.out, "");
      const std::string lead = "quillo: rec.wav: ";
      if (b.error.ends_with("(")) {
        EXPECT_TRUE(r.err.starts_with(lead + b.error)) << r.err;
        EXPECT_TRUE(r.err.ends_with(")\n")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      } else {
        EXPECT_EQ(r.err, lead + b.error + "\n");
      }
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(folder.listing(), std::vector<std::string>{"rec.wav"});
    }
  }
}

}  // namespace
}  // namespace quillo
