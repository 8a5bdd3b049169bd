// The audio plug-in's plain C entry point (audio/audio_c_plugin.h), loaded from the built
// quillo-audio.so as a front end loads it: the stream it presents is, byte for byte and
// pass after pass, what the converting source gives the command line for the same file,
// with the source's footer fields; and every fault comes back as the same words.
#include "audio/audio_c_plugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/converting_source.h"
#include "tests/support/audio_files.h"

namespace quillo {
namespace {

using testing::Bytes;
using testing::RecordingPlan;

// Loads the built plug-in with dlopen and holds what its C function table delivers against what
// ConvertingSource, called directly, gives for the same file. table() looks up the entry point
// once and shares the result between the tests; the library is never closed, because the table and
// its functions live in it. File puts a recording on disk and offers it both as a path, for the
// reference, and as a descriptor, for open_fd. readAll drains either side through one function
// signature. A failed load aborts the process, since there is no table to return.
const quillo_audio_c_table& table() {
  static const quillo_audio_c_table* loaded = [] {
    void* library = dlopen(AUDIO_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return static_cast<const quillo_audio_c_table*>(nullptr);
    const auto entry = reinterpret_cast<const quillo_audio_c_table* (*)()>(
        dlsym(library, QUILLO_AUDIO_C_PLUGIN_ENTRY));
    return entry != nullptr ? entry() : nullptr;
  }();
  if (loaded == nullptr) {
    ADD_FAILURE() << "cannot load " << AUDIO_PLUGIN;
    std::abort();
  }
  return *loaded;
}

class File {
 public:
  explicit File(const Bytes& bytes) {
    // mkstemp writes the chosen name over the X's, so the pattern has to be a writable array;
    // path_ is copied from it afterwards.
    char pattern[] = "/tmp/quillo-c-plugin-XXXXXX";
    fd_ = mkstemp(pattern);
    path_ = pattern;
    // The bytes go in by path rather than through fd_, so writing them does not move the offset of
    // fd_.
    EXPECT_TRUE(fd_ >= 0 && testing::writeFile(path_, bytes));
  }
  ~File() {
    close(fd_);
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Reads until the source returns 0 for the end or a negative number for an error; an error also
// fails the test. Reads shorter than the buffer are accepted, as only the bytes reported are
// appended.
Bytes readAll(std::int64_t (*read)(void*, std::uint8_t*, std::size_t), void* from) {
  Bytes all;
  std::vector<std::uint8_t> buffer(10000);
  for (;;) {
    const std::int64_t got = read(from, buffer.data(), buffer.size());
    EXPECT_GE(got, 0);
    if (got <= 0) return all;
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  }
}

// Gives a ByteDevice the same signature as the table's read function, so that readAll serves both.
std::int64_t readDevice(void* device, std::uint8_t* dst, std::size_t size) {
  return static_cast<ByteDevice*>(device)->readSome(dst, size);
}

// Three seconds at any rate, which is 24000 samples once converted to 8000 Hz.
Bytes tone(int format, int channels, int rate) {
  return testing::writeRecording(RecordingPlan{format, channels, rate, 3 * rate,
                                               testing::toneSignal(1203.0, 0.4, rate), {}});
}

TEST(AudioCPlugin, TheStreamIsTheCommandLinesConversionOnEveryPass) {
  const quillo_audio_c_table& t = table();
  EXPECT_EQ(t.version, QUILLO_AUDIO_C_PLUGIN_VERSION);
  EXPECT_EQ(t.size, sizeof(quillo_audio_c_table));
  struct Case {
    const char* name;
    int format, channels, rate, channel, bits, coding;
  };
  // A channel of 0 mixes all channels; any other number takes that one, counted from 1.
  for (const Case& c : {Case{"16-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 0, 16, 1},
                        Case{"16-bit stereo, channel 2", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 2, 16, 1},
                        Case{"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 11025, 0, 32, 2},
                        Case{"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 12000, 1, 24, 10}}) {
    SCOPED_TRACE(c.name);
    const File file(tone(c.format, c.channels, c.rate));
    auto reference = ConvertingSource::open(file.path(), ConvertOptions{c.channel});
    ASSERT_TRUE(reference.source);
    const Bytes expected = readAll(&readDevice, reference.source.get());

    quillo_audio_source source{};
    quillo_audio_conversion* conversion = nullptr;
    // Filled beforehand so that the check for an empty text proves a successful open_fd writes to
    // the buffer.
    char error[256] = "untouched";
    ASSERT_EQ(t.open_fd(file.fd(), c.channel, &source, &conversion, error, sizeof error), 0) << error;
    EXPECT_STREQ(error, "");
    EXPECT_EQ(source.rate, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(source.bits, c.bits);
    EXPECT_EQ(source.channels, c.channels);
    EXPECT_EQ(source.channel_taken, c.channel);
    EXPECT_EQ(source.encoding, c.coding);
    EXPECT_EQ(source.sample_count, 24000);
    // The stream size includes the 58-byte header, the sample count does not: 24058 against 24000.
    EXPECT_EQ(source.stream_size, static_cast<std::int64_t>(expected.size()));
    // The rewind after each pass is what lets the next one start again from the header.
    for (int pass = 0; pass < 3; ++pass) {
      EXPECT_EQ(readAll(t.read, conversion), expected) << "pass " << pass;
      EXPECT_EQ(t.rewind(conversion), 0);
    }
    t.last_error(conversion, error, sizeof error);
    EXPECT_STREQ(error, "");
    t.close(conversion);
  }
  // Closing a null conversion must simply return.
  t.close(nullptr);
}

TEST(AudioCPlugin, FaultsComeBackInTheCommandLinesWords) {
  const quillo_audio_c_table& t = table();
  const Bytes text = {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '\n'};
  struct Case {
    const char* name;
    Bytes bytes;
    int channel;
  };
  for (const Case& c : {Case{"not audio", text, 0},
                        Case{"a channel it lacks", tone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 12000), 3},
                        Case{"a rate too low", tone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 3000), 0}}) {
    SCOPED_TRACE(c.name);
    const File file(c.bytes);
    // The expected words are taken from the reference rather than written out here, so the two
    // ways in cannot drift apart unnoticed.
    const auto reference = ConvertingSource::open(file.path(), ConvertOptions{c.channel});
    ASSERT_FALSE(reference.source);
    quillo_audio_source source{};
    // Starts as a pointer that is not null, so the check below proves that a failed open_fd clears
    // it.
    quillo_audio_conversion* conversion = reinterpret_cast<quillo_audio_conversion*>(&source);
    char error[256];
    EXPECT_EQ(t.open_fd(file.fd(), c.channel, &source, &conversion, error, sizeof error), 1);
    EXPECT_EQ(conversion, nullptr);
    EXPECT_EQ(std::string(error), reference.error.text);
    // Without this, two empty texts would pass as equal.
    EXPECT_FALSE(reference.error.text.empty());
    // A buffer too small for the words gets as many as fit, ended.
    char small[6];
    EXPECT_EQ(t.open_fd(file.fd(), c.channel, &source, &conversion, small, sizeof small), 1);
    // Six bytes hold five characters and the terminating zero, so "channel 3 was asked for" comes
    // back as "chann".
    EXPECT_EQ(std::string(small), reference.error.text.substr(0, 5));
  }
  quillo_audio_source source{};
  quillo_audio_conversion* conversion = nullptr;
  char error[256];
  // Arguments that are bad in themselves: an invalid descriptor, no place for the source's fields,
  // and calls without a conversion. Each has to be answered with an error value instead of a
  // crash.
  EXPECT_EQ(t.open_fd(-1, 0, &source, &conversion, error, sizeof error), 1);
  EXPECT_NE(std::string(error), "");
  EXPECT_EQ(t.open_fd(0, 0, nullptr, &conversion, error, sizeof error), 1);
  EXPECT_EQ(t.read(nullptr, reinterpret_cast<std::uint8_t*>(error), 1), -1);
  EXPECT_NE(t.rewind(nullptr), 0);
}

}  // namespace
}  // namespace quillo
