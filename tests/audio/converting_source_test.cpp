// Recordings of every kind converted to the 8000 Hz 8-bit mono stream: the tone stays
// where it was, the peak uses the 8-bit range, every pass yields the same bytes behind an
// exact header, and each fault of a file comes back as its own error.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "audio/converting_source.h"
#include "format/classic_wav_header.h"
#include "tests/support/audio_files.h"
#include "tests/support/signal_measures.h"

namespace quillo {
namespace {

using testing::Bytes;
using testing::RecordingPlan;

// Synthesizes recordings, opens them through ConvertingSource and reads the converted stream, a
// 58-byte header followed by one byte for each sample. Some results are judged by measurement
// (tone frequency, signal-to-noise ratio, peak), others byte for byte against another pass or a
// stream built by hand. readPass drains a source from wherever it stands, so a test must call
// rewind before it reads the same source again. Some tests point TMPDIR at a folder that does not
// exist while they open a source, to get one that converts on every pass; that variable belongs to
// the whole process and is restored straight after the opening.
constexpr double binHz = 8000.0 / 1024.0;

// Every byte of one pass, in reads of the sizes given in turn.
Bytes readPass(ByteDevice& device, std::vector<std::size_t> sizes = {65536}) {
  Bytes all;
  // The sizes asked for must not exceed this buffer.
  std::vector<std::uint8_t> buffer(65536);
  for (std::size_t i = 0;; ++i) {
    // The list of sizes is used round and round until the stream ends, so a short list covers a
    // stream of any length.
    const std::size_t size = sizes[i % sizes.size()];
    const std::int64_t got = device.readSome(buffer.data(), size);
    EXPECT_GE(got, 0);
    // Both the end (0) and an error (negative) stop the loop; the check above has already failed
    // the test for an error.
    if (got <= 0) break;
    EXPECT_LE(static_cast<std::size_t>(got), size);
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  }
  return all;
}

std::shared_ptr<const Bytes> shared(const Bytes& bytes) { return std::make_shared<const Bytes>(bytes); }

// The header that a stream of this many samples must begin with. The count is narrowed to the 32
// bits that classicWavHeader takes.
Bytes headerFor(std::uint64_t count) {
  const auto h = classicWavHeader(static_cast<std::uint32_t>(count));
  return Bytes(h.begin(), h.end());
}

struct FormatCase {
  const char* name;
  int format;
  int channels;
  int rate;
  double hz;
  // Relative to a full scale of 1.0. The floating-point case with 1.5 goes beyond it on purpose,
  // as such formats can hold larger values.
  double amplitude;
  std::string title;
  // The floor is lower where the source itself is coarse. An 8-bit tone at a quarter of full scale
  // spans only about 32 steps to each side, so its own rounding noise already limits it to roughly
  // 38 dB; mu-law is coarser still for loud signals.
  double minimumSnrDb;
  const char* text;
};

TEST(ConvertingSource, EveryFormatKeepsItsToneAndUsesTheRange) {
  const FormatCase table[] = {
      {"16-bit stereo 12 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 12000, 700, 0.5, "", 45,
       "Converting 12000 Hz 16-bit stereo to 8000 Hz 8-bit mono"},
      {"24-bit mono 44.1 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 44100, 1234.5, 0.8, "", 45,
       "Converting 44100 Hz 24-bit mono to 8000 Hz 8-bit mono"},
      {"float stereo 48 kHz", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, 1800, 0.3, "", 45,
       "Converting 48000 Hz 32-bit float stereo to 8000 Hz 8-bit mono"},
      {"double mono 11025 Hz", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 11025, 333, 1.5, "", 45,
       "Converting 11025 Hz 64-bit float mono to 8000 Hz 8-bit mono"},
      {"a weak recording at -40 dBFS", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, 1000, 0.01, "", 40,
       "Converting 48000 Hz 16-bit mono to 8000 Hz 8-bit mono"},
      {"8-bit mono 8000 Hz behind a LIST chunk", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 440, 0.25,
       "a title", 35, "Converting 8000 Hz 8-bit mono to 8000 Hz 8-bit mono"},
      {"FLAC 16-bit stereo 44.1 kHz", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 900, 0.7, "", 45,
       "Converting 44100 Hz 16-bit stereo FLAC to 8000 Hz 8-bit mono"},
      {"RF64 16-bit stereo 48 kHz", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 48000, 1500, 0.6, "", 45,
       "Converting 48000 Hz 16-bit stereo RF64 to 8000 Hz 8-bit mono"},
      {"extensible 24-bit six channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, 48000, 2500, 0.4, "", 45,
       "Converting 48000 Hz 24-bit 6-channel to 8000 Hz 8-bit mono"},
      {"mu-law 8000 Hz", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000, 650, 0.9, "", 30,
       "Converting 8000 Hz 8-bit mu-law mono to 8000 Hz 8-bit mono"},
  };
  for (const FormatCase& c : table) {
    SCOPED_TRACE(c.name);
    // Three seconds at the source's rate, whatever that is, so every case should give about 24000
    // samples at 8000 Hz.
    const std::int64_t frames = 3 * c.rate;
    const Bytes file = testing::writeRecording(
        {c.format, c.channels, c.rate, frames, testing::toneSignal(c.hz, c.amplitude, c.rate), c.title});
    auto opened = ConvertingSource::openMemory(shared(file));
    ASSERT_TRUE(opened.source) << opened.error.text;
    ConvertingSource& source = *opened.source;
    EXPECT_EQ(conversionText(source.format()), c.text);
    // Opened without options, the source reports channel 0, the mix.
    EXPECT_EQ(source.conversion(), (Conversion{source.format(), 0}));
    // describeRecording reaches the format by its own call, without a converting source; the two
    // must agree.
    const DescribedRecording described = describeRecording(shared(file));
    EXPECT_FALSE(described.error);
    EXPECT_EQ(described.format, source.format());

    // The first pass may be served differently from later ones, so both are read in full and
    // compared.
    const Bytes first = readPass(source);
    ASSERT_TRUE(source.rewind());
    const Bytes second = readPass(source);
    EXPECT_EQ(first, second);

    // This has to stop the test, not just fail it: with fewer than 58 bytes the unsigned
    // subtraction below would wrap round to a huge count.
    ASSERT_GT(first.size(), 58u);
    const std::uint64_t count = first.size() - 58;
    EXPECT_EQ(source.sampleCount(), count);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 58), headerFor(count));
    // Resampling may round the length either way, hence a tolerance of one sample.
    EXPECT_NEAR(static_cast<double>(count), 24000.0, 1.0);

    const std::vector<double> x = testing::signedSamples(first);
    // The loudest sample is brought to 127 whatever the level of the source, for an amplitude of
    // 0.01 as much as for 1.5.
    EXPECT_EQ(testing::peakMagnitude(x), 127.0);
    // The tone may be off by at most one bin of a 1024-point spectrum, 7.8125 Hz.
    EXPECT_NEAR(testing::toneFrequency(x, 8000, 50, 3950), c.hz, binHz);
    EXPECT_GE(testing::toneSnrDb(x, 8000, c.hz), c.minimumSnrDb);
  }
}

// Left 600 Hz, right 1500 Hz, as loud as each other.
Bytes twoToneStereo() {
  return testing::writeRecording({SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 12000, 36000,
                                  [](std::int64_t j, int c) {
                                    const double hz = c == 0 ? 600.0 : 1500.0;
                                    return 0.4 * std::sin(2.0 * std::numbers::pi * hz * j / 12000.0);
                                  },
                                  ""});
}

TEST(ConvertingSource, MixesTheChannelsOrTakesTheOneAskedFor) {
  const Bytes file = twoToneStereo();
  struct Pick {
    std::int32_t channel;
    // The checks use the sign of this value to decide which of the tones should dominate; the
    // limits of 45 and -45 dB are written out there.
    double lowToneSnrDb;   // of 600 Hz against everything else
    double highToneSnrDb;  // of 1500 Hz
    const char* text;
  };
  const Pick picks[] = {
      {0, 0.0, 0.0, "Converting 12000 Hz 16-bit stereo to 8000 Hz 8-bit mono"},
      {1, 45.0, -45.0, "Converting 12000 Hz 16-bit stereo, channel 1, to 8000 Hz 8-bit mono"},
      {2, -45.0, 45.0, "Converting 12000 Hz 16-bit stereo, channel 2, to 8000 Hz 8-bit mono"},
  };
  for (const Pick& p : picks) {
    SCOPED_TRACE(p.channel);
    auto opened = ConvertingSource::openMemory(shared(file), {p.channel});
    ASSERT_TRUE(opened.source) << opened.error.text;
    const Conversion conversion = opened.source->conversion();
    EXPECT_EQ(conversion.channel, p.channel);
    // The text names a channel only when one was picked; the mix reads as it does for a source
    // opened without options.
    EXPECT_EQ(conversionText(conversion.source, conversion.channel), p.text);
    const std::vector<double> x = testing::signedSamples(readPass(*opened.source));
    const double low = testing::toneSnrDb(x, 8000, 600);
    const double high = testing::toneSnrDb(x, 8000, 1500);
    if (p.channel == 0) {
      // Two equal tones: each is as strong as the rest of the signal.
      EXPECT_NEAR(low, 0.0, 0.5);
      EXPECT_NEAR(high, 0.0, 0.5);
    } else {
      // With channel 1 the 600 Hz tone must stand at least 45 dB above everything else, and the
      // 1500 Hz tone at least 45 dB below it. With channel 2 the sign is negative and the roles
      // are swapped. Any leak from the other channel would show in both numbers.
      EXPECT_GE(p.lowToneSnrDb > 0 ? low : high, 45.0);
      EXPECT_LE(p.lowToneSnrDb > 0 ? high : low, -45.0);
    }
    // Scaling follows the signal actually taken, so the mix and each single channel all reach the
    // full range.
    EXPECT_EQ(testing::peakMagnitude(x), 127.0);
  }
}

TEST(ConvertingSource, SilenceStaysAtTheMiddle) {
  // The second case is loud in each channel and silent only in the mix, so it shows that the peak
  // is measured after mixing: 0.5 and -0.5 times the same sine add up to nothing.
  const struct {
    const char* name;
    RecordingPlan plan;
  } table[] = {
      {"all zero", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 12000, 12000, [](std::int64_t, int) { return 0.0; }, ""}},
      {"channels that cancel",
       {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 48000,
        [](std::int64_t j, int c) { return (c == 0 ? 0.5 : -0.5) * std::sin(0.1 * static_cast<double>(j)); },
        ""}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    auto opened = ConvertingSource::openMemory(shared(testing::writeRecording(c.plan)));
    ASSERT_TRUE(opened.source) << opened.error.text;
    // A silent recording offers no peak to scale by, and the samples must stay at 128, the zero
    // level of unsigned 8-bit sound.
    EXPECT_EQ(opened.source->peak(), 0.0);
    const Bytes stream = readPass(*opened.source);
    const std::uint64_t count = opened.source->sampleCount();
    EXPECT_NEAR(static_cast<double>(count), 8000.0, 1.0);
    Bytes expected = headerFor(count);
    // Growing the header to the full length fills the rest with 128, which makes the complete
    // expected stream, so even one sample a step away from the middle is noticed.
    expected.resize(58 + count, 128);
    EXPECT_EQ(stream, expected);
  }
}

// A pass cut short, reads of any size and a missing temporary folder all give the bytes
// of one whole pass.
TEST(ConvertingSource, EveryWayOfReadingGivesTheSameBytes) {
  const Bytes file = twoToneStereo();
  auto reference = ConvertingSource::openMemory(shared(file));
  ASSERT_TRUE(reference.source);
  const Bytes whole = readPass(*reference.source);

  auto opened = ConvertingSource::openMemory(shared(file));
  ASSERT_TRUE(opened.source);
  ConvertingSource& source = *opened.source;
  std::vector<std::uint8_t> some(5000);
  // Exactly the header, so that the next read begins with the first sample; the rewind then comes
  // in the middle of the samples.
  EXPECT_EQ(source.readSome(some.data(), 58), 58);
  EXPECT_GT(source.readSome(some.data(), some.size()), 0);
  ASSERT_TRUE(source.rewind());
  // The first two sizes, 1 and 57, split the header and together end exactly where it does. The
  // later ones fall across all kinds of boundaries.
  EXPECT_EQ(readPass(source, {1, 57, 3, 1000, 4096, 7}), whole);
  ASSERT_TRUE(source.rewind());
  EXPECT_EQ(readPass(source), whole);

  const char* saved = std::getenv("TMPDIR");
  // Copied before setenv is called, because the pointer from getenv need not stay valid once the
  // variable changes.
  const std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", "/nonexistent/quillo-test-folder", 1);
  auto unspooled = ConvertingSource::openMemory(shared(file));
  // Restored before the ASSERT below, which would otherwise leave the test early with the changed
  // setting still in place for the tests that follow.
  if (saved) ::setenv("TMPDIR", keep.c_str(), 1); else ::unsetenv("TMPDIR");
  ASSERT_TRUE(unspooled.source);
  EXPECT_EQ(readPass(*unspooled.source), whole);
  ASSERT_TRUE(unspooled.source->rewind());
  // The rewind makes this source convert from the start again, and reading in pieces of 333 bytes
  // must not change the result.
  EXPECT_EQ(readPass(*unspooled.source, {333}), whole);

  // After closing, a source stays closed: reading reports an error rather than the end of the
  // stream, and rewinding does not revive it.
  EXPECT_TRUE(source.close());
  EXPECT_EQ(source.readSome(some.data(), some.size()), -1);
  EXPECT_FALSE(source.rewind());
}

// A recording of several blocks of 64 K converted samples, whose 8-bit samples threads
// are still writing into the spool while it is read: a first read cut short, reads of
// any size and rewinds in the middle give the bytes of a pass that converts as it reads
// (no temporary folder, so no spool and no threads), and a source closed or dropped while
// the threads work ends cleanly.
TEST(ConvertingSource, ASpoolFilledAheadReadsAsAPassThatConvertsAsItReads) {
  // 480000 frames at 12000 Hz are 40 seconds, or 320000 converted samples: four full blocks of
  // 65536 and a fifth of 57856.
  const Bytes file = testing::writeRecording(
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 12000, 480000, testing::toneSignal(700.0, 0.5, 12000), ""});
  const char* saved = std::getenv("TMPDIR");
  const std::string keep = saved ? saved : "";
  ::setenv("TMPDIR", "/nonexistent/quillo-test-folder", 1);
  // This source provides the reference bytes; it is opened while no temporary file can be made.
  auto converting = ConvertingSource::openMemory(shared(file));
  if (saved) ::setenv("TMPDIR", keep.c_str(), 1); else ::unsetenv("TMPDIR");
  ASSERT_TRUE(converting.source);
  const Bytes whole = readPass(*converting.source);
  ASSERT_EQ(whole.size(), classicWavHeaderSize + 320000u);  // five blocks, the last short

  std::vector<std::uint8_t> some(65536);
  for (const std::vector<std::size_t>& sizes :
       {std::vector<std::size_t>{65536}, std::vector<std::size_t>{1, 4095, 65536, 3, 60000}}) {
    auto opened = ConvertingSource::openMemory(shared(file));
    ASSERT_TRUE(opened.source);
    // Opens, takes the header and a little more, and rewinds at once, so that the following passes
    // begin while later blocks may still be on their way. A read that ran ahead of the writing
    // threads would return bytes that differ from the reference.
    EXPECT_EQ(opened.source->readSome(some.data(), 58), 58);
    EXPECT_GT(opened.source->readSome(some.data(), some.size()), 0);
    ASSERT_TRUE(opened.source->rewind());
    EXPECT_EQ(readPass(*opened.source, sizes), whole);
    ASSERT_TRUE(opened.source->rewind());
    EXPECT_EQ(readPass(*opened.source), whole);
  }

  auto closed = ConvertingSource::openMemory(shared(file));
  ASSERT_TRUE(closed.source);
  EXPECT_EQ(closed.source->readSome(some.data(), 58), 58);
  // Closed straight after the header, when the threads may still have blocks to write.
  EXPECT_TRUE(closed.source->close());
  EXPECT_EQ(closed.source->readSome(some.data(), some.size()), -1);
  auto dropped = ConvertingSource::openMemory(shared(file));
  ASSERT_TRUE(dropped.source);
  // Destroyed without close and without a single read; the destructor alone has to bring the
  // threads to an end.
  dropped.source.reset();
}

// A folder of its own for one test, removed with everything in it when the object goes out of
// scope.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    char pattern[] = "/tmp/quillo-audio-XXXXXX";
    // mkdtemp fills in the X's of the local array and returns a pointer to it, so the name is
    // copied into path_ before the array disappears.
    path_ = ::mkdtemp(pattern);
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    // The overload with an error code is used because the other one may throw, and an exception
    // leaving a destructor would end the program.
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TEST(ConvertingSource, OpensARegularFileByItsPath) {
  TemporaryFolder folder;
  const Bytes file = twoToneStereo();
  ASSERT_TRUE(testing::writeFile(folder / "rec.wav", file));
  auto fromDisk = ConvertingSource::open(folder / "rec.wav");
  ASSERT_TRUE(fromDisk.source) << fromDisk.error.text;
  auto fromMemory = ConvertingSource::openMemory(shared(file));
  ASSERT_TRUE(fromMemory.source);
  EXPECT_EQ(readPass(*fromDisk.source), readPass(*fromMemory.source));

  // Opening a pipe for reading normally waits until someone writes to it. Nobody does here, so the
  // refusal also has to come without such a wait, or the test would hang.
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((folder / "folder").c_str(), 0700), 0);
  const struct {
    std::string path;
    const char* text;
  } refused[] = {
      {folder / "missing.wav", "cannot open: No such file or directory"},
      {folder / "pipe", "not a regular file"},
      {folder / "folder", "not a regular file"},
  };
  for (const auto& r : refused) {
    auto opened = ConvertingSource::open(r.path);
    EXPECT_FALSE(opened.source);
    // All three refusals share one kind; only the text tells them apart.
    EXPECT_EQ(opened.error.kind, AudioErrorKind::unreadable);
    EXPECT_EQ(opened.error.text, r.text);
  }
}

// GSM 6.10's decoder cannot seek back: the recording is opened again for each pass, and
// every pass, in any order of reads, gives the same bytes.
TEST(ConvertingSource, ACodecThatCannotSeekIsOpenedAgain) {
  RecordingPlan plan;
  plan.format = SF_FORMAT_WAV | SF_FORMAT_GSM610;
  plan.sampleRate = 8000;
  // Four seconds of sound.
  plan.frames = 8000 * 4;
  plan.signal = testing::toneSignal(700.0, 0.5, plan.sampleRate);
  const Bytes file = testing::writeRecording(plan);
  auto opened = ConvertingSource::openMemory(shared(file));
  ASSERT_TRUE(opened.source) << opened.error.text;
  const Bytes first = readPass(*opened.source);
  // The codec works in fixed frames and may lengthen the recording, so the size is checked against
  // the source's own count and not against the planned length.
  ASSERT_EQ(first.size(), classicWavHeaderSize + opened.source->sampleCount());
  // Only the frequency is checked: the codec is lossy, so no signal-to-noise floor is set here.
  EXPECT_NEAR(testing::toneFrequency(testing::signedSamples(first), 8000.0, 50, 3900), 700.0, binHz);
  // Without a spool (no folder for temporary files), a second pass converts again from
  // the first sample.
  const char* folder = std::getenv("TMPDIR");
  const std::string kept = folder ? folder : "";
  ::setenv("TMPDIR", "/nonexistent-quillo-folder", 1);
  auto again = ConvertingSource::openMemory(shared(file));
  if (folder) ::setenv("TMPDIR", kept.c_str(), 1); else ::unsetenv("TMPDIR");
  ASSERT_TRUE(again.source);
  // Read to the end before the rewind, so the decoder stands at the end of the recording and would
  // have to go back to the first sample.
  const Bytes some = readPass(*again.source, {5000});
  ASSERT_TRUE(again.source->rewind());
  EXPECT_EQ(readPass(*again.source, {777, 4096}), first);
  EXPECT_EQ(some, first);
}

// Works on its own copy, so the caller's recording stays intact for the other cases. An offset
// beyond the end throws instead of writing outside the bytes.
Bytes withByteAt(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

TEST(ConvertingSource, EachBadInputHasItsOwnError) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Bytes mono16 = testing::writeRecording(
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 12000, 1200, testing::toneSignal(500, 0.5, 12000), ""});
  struct Bad {
    const char* name;
    Bytes file;
    std::int32_t channel;
    AudioErrorKind kind;
    std::string text;  // the whole text, or its start when it ends in "("
  };
  // In a plain WAV file the channel count starts at byte 22, after 12 bytes of RIFF header, 8 of
  // chunk header and 2 of format tag; clearing its low byte turns one channel into none. The times
  // in the texts are the frame divided by the rate: 1500 / 12000 = 0.125 s and 6000 / 12000 =
  // 0.500 s. Values of 3e38 are finite and just fit a float, whose limit is about 3.4e38, but
  // swinging between the two signs they overflow while being resampled.
  const Bad table[] = {
      {"words", testing::toBytes("These words are no recording."), 0, AudioErrorKind::unreadable,
       "not a recording the audio library can read ("},
      {"nothing at all", {}, 0, AudioErrorKind::unreadable, "not a recording the audio library can read ("},
      {"zero channels", withByteAt(mono16, 22, 0), 0, AudioErrorKind::noChannels, "the recording has no channels"},
      {"2000 Hz",
       testing::writeRecording({SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2000, 100, testing::toneSignal(300, 0.5, 2000), ""}),
       0, AudioErrorKind::rateTooLow, "the sample rate of 2000 Hz is below 4000 Hz"},
      {"3999 Hz in FLAC",
       testing::writeRecording({SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 3999, 100, testing::toneSignal(300, 0.5, 3999), ""}),
       0, AudioErrorKind::rateTooLow, "the sample rate of 3999 Hz is below 4000 Hz"},
      {"a NaN",
       testing::writeRecording({SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 12000, 12000,
                                [&](std::int64_t j, int) { return j == 1500 ? nan : 0.25; }, ""}),
       0, AudioErrorKind::notFinite, "the sample at 0.125 s (frame 1500) is not a finite number"},
      {"an infinity in the second channel",
       testing::writeRecording({SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 12000, 12000,
                                [&](std::int64_t j, int c) { return j == 6000 && c == 1 ? -inf : 0.25; }, ""}),
       0, AudioErrorKind::notFinite, "the sample at 0.500 s (frame 6000) is not a finite number"},
      // Found by fuzz_audio: every converted byte was 0 and the peak 0.
      {"values that overflow in the resampler",
       testing::writeRecording({SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 22050, 2000,
                                [](std::int64_t j, int) { return j % 2 ? 3e38 : -3e38; }, ""}),
       0, AudioErrorKind::notFinite,
       "the recording's values are too large to resample (the result is not a finite number)"},
      {"an empty data chunk",
       testing::writeRecording({SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0, testing::toneSignal(300, 0.5, 44100), ""}),
       0, AudioErrorKind::noSamples, "the recording holds no samples"},
      // libsndfile does not take a FLAC stream without frames for one.
      {"an empty FLAC file",
       testing::writeRecording({SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, 0, testing::toneSignal(300, 0.5, 44100), ""}),
       0, AudioErrorKind::unreadable, "not a recording the audio library can read ("},
      {"the third of two channels", twoToneStereo(), 3, AudioErrorKind::channelOutOfRange,
       "channel 3 was asked for, but the recording has 2 channels"},
      {"channel -1", twoToneStereo(), -1, AudioErrorKind::channelOutOfRange,
       "channel -1 was asked for, but the recording has 2 channels"},
      {"the second of one channel", mono16, 2, AudioErrorKind::channelOutOfRange,
       "channel 2 was asked for, but the recording has 1 channel"},
  };
  for (const Bad& b : table) {
    SCOPED_TRACE(b.name);
    auto opened = ConvertingSource::openMemory(shared(b.file), {b.channel});
    EXPECT_FALSE(opened.source);
    EXPECT_EQ(opened.error.kind, b.kind);
    // The bracket is followed by further words that this table does not fix, so only the part up
    // to it is compared.
    if (b.text.ends_with("(")) {
      EXPECT_TRUE(opened.error.text.starts_with(b.text)) << opened.error.text;
    } else {
      EXPECT_EQ(opened.error.text, b.text);
    }
    // Only what the library cannot open (it takes no file without channels) stops its
    // description.
    EXPECT_EQ(static_cast<bool>(describeRecording(shared(b.file)).error),
              b.kind == AudioErrorKind::unreadable || b.kind == AudioErrorKind::noChannels);
  }
}

// A NaN in a channel that is not taken does no harm.
TEST(ConvertingSource, OnlyTheChannelTakenMustBeFinite) {
  const Bytes file = testing::writeRecording(
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 12000, 24000,
       [](std::int64_t j, int c) {
         // Every sample of the second channel is NaN, so if any of it reached the output the tone
         // could not be measured cleanly.
         return c == 1 ? std::numeric_limits<double>::quiet_NaN()
                       : 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * j / 12000.0);
       },
       ""});
  // Picks the first channel; mixing the two would bring in the NaN and make the opening fail.
  auto opened = ConvertingSource::openMemory(shared(file), {1});
  ASSERT_TRUE(opened.source) << opened.error.text;
  const std::vector<double> x = testing::signedSamples(readPass(*opened.source));
  EXPECT_GE(testing::toneSnrDb(x, 8000, 1000), 45.0);
}

// A data chunk that declares more than the file holds: what is there is converted, and
// the header counts exactly that.
TEST(ConvertingSource, ADeclaredLengthBeyondTheFileReadsWhatIsThere) {
  const struct {
    const char* name;
    int format;
  } table[] = {
      {"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"RF64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    Bytes file = testing::writeRecording(
        {c.format, 1, 12000, 36000, testing::toneSignal(800, 0.5, 12000), ""});
    file.erase(file.end() - 36001, file.end());  // half of the samples, and half of one more
    auto opened = ConvertingSource::openMemory(shared(file));
    ASSERT_TRUE(opened.source) << opened.error.text;
    const Bytes stream = readPass(*opened.source);
    // Taken from the bytes actually delivered, so the header is checked against the real length
    // and not against the length the file declares.
    const std::uint64_t count = stream.size() - 58;
    // The 72000 bytes of samples lose 36001, which leaves 17999 whole samples and one odd byte. At
    // 8000 Hz that is 17999 * 2 / 3, about 11999.3.
    EXPECT_NEAR(static_cast<double>(count), 12000.0, 1.0);
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 58), headerFor(count));
    const std::vector<double> x = testing::signedSamples(stream);
    EXPECT_NEAR(testing::toneFrequency(x, 8000, 50, 3950, 8000), 800.0, binHz);
  }
}

}  // namespace
}  // namespace quillo
