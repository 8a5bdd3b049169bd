// The unpacker's stream written as a WAV file at another rate or width: read back with
// libsndfile it has the rate, width and tone asked for, and a full disk is never lost.
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <cstdlib>

#include <gtest/gtest.h>

#include "audio/resampling_sink.h"
#include "format/classic_wav_header.h"
#include "tests/support/audio_files.h"
#include "tests/support/signal_measures.h"

namespace quillo {
namespace {

using testing::Bytes;

// Three seconds at 8000 Hz. The tone lies below 2000 Hz, half of 4000 Hz, the lowest result rate
// tested here, so it can be found again in each result.
constexpr std::int32_t kSamples = 24000;
constexpr double kToneHz = 1000.0;

// What the unpacker writes: the 58-byte header, then 8-bit samples at 8000 Hz.
Bytes unpackerOutput() {
  // The header announces the same count of samples as is appended, so the stream is 58 + 24000 =
  // 24058 bytes and its samples start at offset 58, which the tests rely on.
  Bytes out = testing::wavHeaderFor(kSamples);
  const Bytes samples = testing::tone(kSamples, kToneHz, 120.0);
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

// Writes `bytes` through a ByteStream in the sizes the unpackers use, then closes.
bool writeThrough(std::unique_ptr<ResamplingSink> sink, const Bytes& bytes) {
  // The stream takes ownership of the sink below, so this plain pointer is good only while the
  // stream lives; that is why the sink's close is called inside the inner block.
  ResamplingSink* raw = sink.get();
  bool ok = true;
  {
    ByteStream stream(std::move(sink), "OUT.WAV");
    // The header goes out by itself and at once, ahead of the sample pieces. `bytes` must hold at
    // least these 58 bytes.
    ok = stream.writeNow(bytes.data(), 58);
    for (std::size_t at = 58; at < bytes.size(); at += 1000) {
      const std::size_t n = std::min<std::size_t>(1000, bytes.size() - at);
      // The call stands before `&& ok`, so a failure does not stop later pieces from being
      // written, and an earlier failure is not overwritten by a later success. The same order is
      // used for flush and close.
      ok = stream.write(bytes.data() + at, n) && ok;
    }
    // Flushing comes before the close, so that nothing the stream still holds reaches a sink that
    // is already finished.
    ok = stream.flush() && ok;
    // ByteStream::close ignores the device's answer, so ask the device itself.
    ok = raw->close() && ok;
  }
  return ok;
}

TEST(ResamplingSink, WritesTheRateAndWidthAskedFor) {
  const struct {
    std::int64_t rate;
    std::int32_t bits;
    bool floating;
    int coding;
    // The 8-bit row asks for 35 dB instead of 40, because its resampled values are rounded to 256
    // steps once more.
    double minimumSnrDb;
  } table[] = {
      {12000, 16, false, SF_FORMAT_PCM_16, 40}, {11025, 16, false, SF_FORMAT_PCM_16, 40},
      {44100, 16, false, SF_FORMAT_PCM_16, 40}, {48000, 8, false, SF_FORMAT_PCM_U8, 35},
      {8000, 16, false, SF_FORMAT_PCM_16, 40},  {4000, 16, false, SF_FORMAT_PCM_16, 40},
      {12000, 24, false, SF_FORMAT_PCM_24, 40}, {48000, 32, false, SF_FORMAT_PCM_32, 40},
      {8000, 24, false, SF_FORMAT_PCM_24, 40},  {12000, 32, true, SF_FORMAT_FLOAT, 40},
      {8000, 32, true, SF_FORMAT_FLOAT, 40},
  };
  const Bytes input = unpackerOutput();
  for (const auto& c : table) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.bits) + " bits" +
                 (c.floating ? " float" : ""));
    // The test keeps its own handle on the memory file: the sink is moved away into writeThrough,
    // and the bytes are read after that.
    auto file = makeMemoryFile();
    auto created = ResamplingSink::toMemory(file, {c.rate, c.bits, c.floating});
    ASSERT_TRUE(created.sink) << created.error.text;
    ASSERT_TRUE(writeThrough(std::move(created.sink), input));

    const testing::DecodedRecording got = testing::readRecording(file->bytes);
    ASSERT_TRUE(got.opened);
    EXPECT_EQ(got.sampleRate, c.rate);
    EXPECT_EQ(got.channels, 1);
    EXPECT_EQ(got.format, SF_FORMAT_WAV | c.coding);
    // The duration must stay the same, give or take one frame: at 11025 Hz, 24000 * 11025 / 8000 =
    // 33075 samples are expected.
    EXPECT_NEAR(static_cast<double>(got.samples.size()), kSamples * static_cast<double>(c.rate) / 8000.0, 1.0);
    // The search runs from 50 to 1900 Hz, below half of the 4000 Hz row's rate, and a miss of up
    // to 8000 / 1024 = 7.8125 Hz is accepted.
    EXPECT_NEAR(testing::toneFrequency(got.samples, static_cast<double>(c.rate), 50, 1900), kToneHz, 8000.0 / 1024.0);
    EXPECT_GE(testing::toneSnrDb(got.samples, static_cast<double>(c.rate), kToneHz), c.minimumSnrDb);
    // The level stays at 120 of 128 steps (away from the ends, where the filter rings).
    const std::size_t quarter = got.samples.size() / 4;
    // A quarter is dropped at each end. At 12000 Hz that is 9000 of 36000 samples, leaving the
    // middle 18000, whose peak should be 120 / 128 = 0.9375.
    const std::vector<double> middle(got.samples.begin() + quarter, got.samples.end() - quarter);
    EXPECT_NEAR(testing::peakMagnitude(middle), 120.0 / 128.0, 0.01);
  }
}

// At 8000 Hz and 8 bits the samples come out as they went in, behind the library's header.
TEST(ResamplingSink, AtTheSameRateAndWidthTheSamplesStay) {
  const Bytes input = unpackerOutput();
  auto file = makeMemoryFile();
  auto created = ResamplingSink::toMemory(file, {8000, 8});
  ASSERT_TRUE(created.sink);
  ASSERT_TRUE(writeThrough(std::move(created.sink), input));
  const Bytes& out = file->bytes;
  // This must hold before the next check, where `out.end() - kSamples` would otherwise point
  // before the start of the vector.
  ASSERT_GE(out.size(), static_cast<std::size_t>(kSamples));
  // Counting back from the end avoids any assumption about the length of the new header. It does
  // require that nothing follows the samples.
  EXPECT_EQ(Bytes(out.end() - kSamples, out.end()), Bytes(input.begin() + 58, input.end()));
  const testing::DecodedRecording got = testing::readRecording(out);
  EXPECT_EQ(got.samples.size(), static_cast<std::size_t>(kSamples));
}

TEST(ResamplingSink, AStreamWithoutSamplesGivesAnEmptyRecording) {
  // No bytes at all, a header cut off in the middle, and a complete header with no samples after
  // it.
  for (std::size_t length : {0, 30, 58}) {
    auto file = makeMemoryFile();
    auto created = ResamplingSink::toMemory(file, {12000, 16});
    ASSERT_TRUE(created.sink);
    const Bytes header = testing::wavHeaderFor(0);
    if (length > 0) {
      // A partial header must be accepted in full too: 30 bytes offered, 30 reported as taken. For
      // length 0 this is skipped, so close is the first call the sink gets.
      EXPECT_EQ(created.sink->writeSome(header.data(), length), static_cast<std::int64_t>(length));
    }
    EXPECT_TRUE(created.sink->close());
    const testing::DecodedRecording got = testing::readRecording(file->bytes);
    // Opening must work even with no frames, so close has to leave a readable header behind in
    // each of the three cases.
    EXPECT_TRUE(got.opened) << length;
    EXPECT_EQ(got.samples.size(), 0u) << length;
  }
}

// A disk that fills at any point: the failure reaches writeSome or close, and nothing is
// written past the limit.
TEST(ResamplingSink, AFullDiskIsReported) {
  const Bytes input = unpackerOutput();
  // The full result has 24000 * 12000 / 8000 = 36000 samples of two bytes, 72000 bytes plus a
  // header, so each of these limits is reached before the end. The 100000 used afterwards is not.
  for (std::int64_t limit : {0, 20, 44, 45, 1044, 30000}) {
    SCOPED_TRACE(limit);
    auto file = makeMemoryFile({}, limit);
    auto created = ResamplingSink::toMemory(file, {12000, 16});
    // A limit too small for the header may already stop the creation. That counts as reported,
    // provided that the error says so.
    if (!created.sink) {
      EXPECT_EQ(created.error.kind, AudioErrorKind::cannotCreate);
      EXPECT_TRUE(created.error.text.starts_with("cannot write the header")) << created.error.text;
      continue;
    }
    EXPECT_FALSE(writeThrough(std::move(created.sink), input));
    EXPECT_LE(static_cast<std::int64_t>(file->bytes.size()), limit);
  }
  // With room for all of it, the same writes succeed.
  auto file = makeMemoryFile({}, 100000);
  auto created = ResamplingSink::toMemory(file, {12000, 16});
  ASSERT_TRUE(created.sink);
  EXPECT_TRUE(writeThrough(std::move(created.sink), input));
}

TEST(ResamplingSink, AFullDeviceFailsTheWrites) {
  // On Linux, writes to this device fail as if the disk were full, while opening it succeeds.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto created = ResamplingSink::onDescriptor(fd, {12000, 16});
  if (!created.sink) {
    EXPECT_EQ(created.error.kind, AudioErrorKind::cannotCreate);
    return;
  }
  const Bytes input = unpackerOutput();
  EXPECT_EQ(created.sink->writeSome(input.data(), input.size()), -1);
  EXPECT_EQ(created.sink->lastError().kind, AudioErrorKind::writeFailed);
  // After the failed write, close must report failure as well, so a caller that checks nothing but
  // close still learns of the loss.
  EXPECT_FALSE(created.sink->close());
}

TEST(ResamplingSink, CreatesOnlyNewFiles) {
  // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/quillo-sink-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  const std::string path = folder + "/out.wav";
  auto created = ResamplingSink::create(path, {11025, 16});
  ASSERT_TRUE(created.sink) << created.error.text;
  ASSERT_TRUE(writeThrough(std::move(created.sink), unpackerOutput()));
  const testing::DecodedRecording got = testing::readRecording(testing::readFile(path));
  EXPECT_EQ(got.sampleRate, 11025);
  EXPECT_NEAR(testing::toneFrequency(got.samples, 11025, 50, 1900), kToneHz, 8000.0 / 1024.0);

  // The file from the first round is still there, so the same path must now be refused rather than
  // overwritten.
  auto again = ResamplingSink::create(path, {11025, 16});
  EXPECT_FALSE(again.sink);
  EXPECT_EQ(again.error.kind, AudioErrorKind::cannotCreate);
  EXPECT_EQ(again.error.text, "cannot create: File exists");
  // With an error code passed in, remove_all reports a failed cleanup there instead of throwing
  // out of the test.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

TEST(ResamplingSink, RefusesFormatsItDoesNotWrite) {
  const struct {
    SinkOptions options;
    const char* text;
  } table[] = {
      {{3999, 16}, "a result rate of 3999 Hz is not between 4000 and 384000 Hz"},
      {{384001, 8}, "a result rate of 384001 Hz is not between 4000 and 384000 Hz"},
      {{12000, 12}, "results are written with 8, 16, 24 or 32 bits per sample, not 12"},
      {{12000, 16, true}, "float results are written with 32 bits per sample, not 16"},
  };
  for (const auto& c : table) {
    // The refusal has to come at creation, before a single byte is written. The two rates lie one
    // step outside the permitted range at either end.
    auto created = ResamplingSink::toMemory(makeMemoryFile(), c.options);
    EXPECT_FALSE(created.sink);
    EXPECT_EQ(created.error.kind, AudioErrorKind::badOutputFormat);
    EXPECT_EQ(created.error.text, c.text);
  }
}

}  // namespace
}  // namespace quillo

namespace quillo {
namespace {

// libsndfile's reading of a sparse memory file: its kept bytes, then zeros to its length.
struct SparseReader {
  // Borrowed, not owned: the file must outlive the reader and the libsndfile handle that uses it.
  const MemoryFile* file;
  sf_count_t position = 0;
};

// Reports the full length and not the number of bytes kept, so libsndfile sees a file of several
// gigabytes.
sf_count_t sparseLength(void* user) { return static_cast<SparseReader*>(user)->file->sparseLength; }
sf_count_t sparseSeek(sf_count_t offset, int whence, void* user) {
  auto& r = *static_cast<SparseReader*>(user);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r.position : r.file->sparseLength;
  // The position is not limited here; sparseRead copes with one beyond the end by returning 0
  // bytes.
  r.position = base + offset;
  return r.position;
}
sf_count_t sparseRead(void* dst, sf_count_t count, void* user) {
  auto& r = *static_cast<SparseReader*>(user);
  count = std::max<sf_count_t>(0, std::min(count, r.file->sparseLength - r.position));
  const auto stored = static_cast<sf_count_t>(r.file->bytes.size());
  // How much of the request lies in the kept bytes. With 1048576 kept, a read of 16 at position
  // 1048570 copies 6 and fills the other 10 with zeros; further on, the difference is negative and
  // becomes 0.
  const sf_count_t kept = std::clamp<sf_count_t>(stored - r.position, 0, count);
  if (kept > 0) std::memcpy(dst, r.file->bytes.data() + r.position, static_cast<std::size_t>(kept));
  std::memset(static_cast<std::uint8_t*>(dst) + kept, 0, static_cast<std::size_t>(count - kept));
  r.position += count;
  return count;
}
// SF_VIRTUAL_IO has a place for a write callback, but the file is opened for reading, so this one
// takes nothing.
sf_count_t sparseWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t sparseTell(void* user) { return static_cast<SparseReader*>(user)->position; }

// Results of 4 GiB and more: the samples written at 8000 Hz 8-bit (one byte each) to
// sizes at a plain WAV file's limit and past it, into a sparse file that keeps only its
// first megabyte, read back by libsndfile with every frame counted.
TEST(ResamplingSink, ResultsPastFourGibibytesAreRf64OrRefused) {
  const std::uint64_t limit = plainWavDataLimit;
  struct Case {
    std::uint64_t bytes;
    bool lengthKnown;
    int container;  // 0: the write fails
  };
  // 2^32 - 1 bytes of samples would fit a 32-bit data size, but the RIFF size also counts header
  // bytes, so RF64 is expected already there. Without a known length, one byte past the limit must
  // fail instead.
  const Case cases[] = {
      {limit - 8192, true, SF_FORMAT_WAV},
      {(std::uint64_t{1} << 32) - 1, true, SF_FORMAT_RF64},
      {std::uint64_t{1} << 32, true, SF_FORMAT_RF64},
      {(std::uint64_t{1} << 32) + 1, true, SF_FORMAT_RF64},
      {limit + 1, false, 0},
  };
  Bytes block(1 << 20);
  // Values run from 28 to 228, so the conversion to a byte cannot overflow.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(128 + 100 * std::sin(0.2 * i));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.lengthKnown ? "" : ", length not known"));
    auto file = makeMemoryFile();
    file->keepBelow = 1 << 20;
    SinkOptions options{8000, 8};
    // At one byte per sample, the byte count is also the sample count.
    if (c.lengthKnown) options.inputSamples = static_cast<std::int64_t>(c.bytes);
    auto created = ResamplingSink::toMemory(file, options);
    ASSERT_TRUE(created.sink) << created.error.text;
    ResamplingSink& sink = *created.sink;
    // These bytes are tone, not a real header; they fill the header's place, so the samples start
    // with `block[0]` in the next write.
    ASSERT_EQ(sink.writeSome(block.data(), classicWavHeaderSize), static_cast<std::int64_t>(classicWavHeaderSize));
    bool ok = true;
    // 4 GiB takes 4096 full blocks, and one byte more adds a last write of length 1. The loop ends
    // at the first failure.
    for (std::uint64_t left = c.bytes; left > 0 && ok;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      ok = sink.writeSome(block.data(), n) == static_cast<std::int64_t>(n);
      left -= n;
    }
    ok = sink.close() && ok;
    if (c.container == 0) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(sink.lastError().text, "more than 4 GiB of samples, too long for a WAV file");
      continue;
    }
    ASSERT_TRUE(ok) << sink.lastError().text;
    SF_VIRTUAL_IO io{sparseLength, sparseSeek, sparseRead, sparseWrite, sparseTell};
    SparseReader reader{file.get()};
    // Zeroed because libsndfile expects a format of 0 when opening a file for reading, other than
    // raw data.
    SF_INFO info{};
    SNDFILE* back = sf_open_virtual(&io, SFM_READ, &info, &reader);
    ASSERT_NE(back, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, c.container | SF_FORMAT_PCM_U8);
    EXPECT_EQ(static_cast<std::uint64_t>(info.frames), c.bytes);
    EXPECT_EQ(info.samplerate, 8000);
    short first[4] = {};
    ASSERT_EQ(sf_readf_short(back, first, 4), 4);
    // libsndfile widens unsigned 8-bit samples around their midpoint of 128. For i = 1 the stored
    // byte is 147, read back as 19 * 256 = 4864.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(first[i], (block[static_cast<std::size_t>(i)] - 128) * 256) << i;
    sf_close(back);
  }
}

}  // namespace
}  // namespace quillo
