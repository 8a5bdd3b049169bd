// Which recordings are read as they are, which are converted, and which are opaque: a
// table of headers built chunk by chunk, and the files libsndfile writes.
#include <sndfile.h>

#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include "audio/wav_classifier.h"
#include "format/classic_wav_header.h"
#include "tests/support/audio_files.h"

namespace quillo {

void PrintTo(const WavClassification& c, std::ostream* os) {
  const AudioFormat& f = c.format;
  *os << "{kind " << static_cast<int>(c.kind) << ", " << f.sampleRate << " Hz, " << f.channels
      << " ch, " << f.bitsPerSample << " bits, encoding " << static_cast<int>(f.encoding) << ", tag "
      << f.formatTag << (f.extensible ? ", extensible" : "") << (f.rf64 ? ", rf64" : "") << ", "
      << f.container << ", data at " << c.dataOffset << " size " << c.dataSize << ", \"" << c.text << "\"}";
}

namespace {

using testing::Bytes;

void put16(Bytes& out, std::uint32_t v, bool big = false) {
  if (big) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  } else {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
}
void put32(Bytes& out, std::uint32_t v, bool big = false) {
  if (big) {
    put16(out, v >> 16, true);
    put16(out, v & 0xFFFF, true);
  } else {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
  }
}
void putTag(Bytes& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// A RIFF file assembled chunk by chunk; odd bodies get their pad byte.
class Riff {
 public:
  explicit Riff(const char* magic = "RIFF", const char* form = "WAVE")
      : big_(std::string(magic) == "RIFX") {
    putTag(bytes_, magic);
    put32(bytes_, 0);
    putTag(bytes_, form);
  }
  Riff& chunk(const char* id, const Bytes& body, std::optional<std::uint32_t> declared = {}) {
    putTag(bytes_, id);
    put32(bytes_, declared.value_or(static_cast<std::uint32_t>(body.size())), big_);
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    if (body.size() % 2) bytes_.push_back(0);
    return *this;
  }
  Bytes done() const {
    Bytes out = bytes_;
    Bytes size;
    put32(size, static_cast<std::uint32_t>(out.size() - 8), big_);
    std::copy(size.begin(), size.end(), out.begin() + 4);
    return out;
  }
  bool big() const { return big_; }

 private:
  Bytes bytes_;
  bool big_;
};

Bytes fmt(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
          bool big = false) {
  Bytes b;
  put16(b, tag, big);
  put16(b, channels, big);
  put32(b, rate, big);
  put32(b, rate * channels * bits / 8, big);
  put16(b, channels * bits / 8, big);
  put16(b, bits, big);
  return b;
}

Bytes extensibleFmt(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, std::uint32_t subTag) {
  Bytes b = fmt(0xFFFE, channels, rate, bits);
  put16(b, 22);    // cbSize
  put16(b, bits);  // valid bits
  put32(b, 3);     // channel mask
  put16(b, subTag);
  const std::uint8_t guidRest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  b.insert(b.end(), guidRest, guidRest + 14);
  return b;
}

Bytes zeros(std::size_t n) { return Bytes(n, 0); }

AudioFormat wavFormat(std::int64_t rate, std::int32_t channels, std::int32_t bits,
                      SampleEncoding encoding, std::uint32_t tag) {
  AudioFormat f;
  f.sampleRate = rate;
  f.channels = channels;
  f.bitsPerSample = bits;
  f.encoding = encoding;
  f.formatTag = tag;
  return f;
}

WavClassification expected(WavKind kind, AudioFormat format, std::int64_t offset, std::int64_t size,
                           std::string text = "") {
  WavClassification c;
  c.kind = kind;
  c.format = std::move(format);
  c.dataOffset = offset;
  c.dataSize = size;
  c.text = std::move(text);
  return c;
}

WavClassification classify(const Bytes& bytes) {
  // An exact-size copy, so that a read past the end is caught by the sanitizers.
  auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return classifyWavHeader(copy.get(), bytes.size());
}

struct Case {
  const char* name;
  Bytes bytes;
  WavClassification want;
};

std::vector<Case> cases() {
  const auto pcm = SampleEncoding::integer;
  const AudioFormat classicFormat = wavFormat(8000, 1, 8, pcm, 1);
  std::vector<Case> table;

  const auto header = classicWavHeader(100);
  Bytes classic(header.begin(), header.end());
  classic.resize(158, 128);
  table.push_back({"the program's own 58-byte header", classic,
                   expected(WavKind::classic, classicFormat, 58, 100)});

  table.push_back({"the 44-byte header sox writes",
                   Riff().chunk("fmt ", fmt(1, 1, 8000, 8)).chunk("data", Bytes(100, 128)).done(),
                   expected(WavKind::classic, classicFormat, 44, 100)});

  table.push_back({"data behind a LIST chunk",
                   Riff().chunk("fmt ", fmt(1, 1, 8000, 8)).chunk("LIST", zeros(40)).chunk("data", Bytes(100, 128)).done(),
                   expected(WavKind::convert, classicFormat, 92, 100,
                            "Converting 8000 Hz 8-bit mono to 8000 Hz 8-bit mono")});

  table.push_back({"an odd chunk is padded",
                   Riff().chunk("fmt ", fmt(1, 2, 12000, 16)).chunk("junk", zeros(3)).chunk("data", zeros(400)).done(),
                   expected(WavKind::convert, wavFormat(12000, 2, 16, pcm, 1), 56, 400,
                            "Converting 12000 Hz 16-bit stereo to 8000 Hz 8-bit mono")});

  table.push_back({"a classic format whose data chunk is not in the bytes",
                   Riff().chunk("fmt ", fmt(1, 1, 8000, 8)).chunk("fact", zeros(4), 0xFFFFFF00u).done(),
                   expected(WavKind::classic, classicFormat, -1, -1)});

  table.push_back({"float at 48 kHz",
                   Riff().chunk("fmt ", fmt(3, 1, 48000, 32)).chunk("fact", zeros(4)).chunk("data", zeros(64)).done(),
                   expected(WavKind::convert, wavFormat(48000, 1, 32, SampleEncoding::floating, 3), 56, 64,
                            "Converting 48000 Hz 32-bit float mono to 8000 Hz 8-bit mono")});

  AudioFormat extensible = wavFormat(44100, 2, 24, pcm, 1);
  extensible.extensible = true;
  table.push_back({"extensible 24-bit",
                   Riff().chunk("fmt ", extensibleFmt(2, 44100, 24, 1)).chunk("data", zeros(60)).done(),
                   expected(WavKind::convert, extensible, 68, 60,
                            "Converting 44100 Hz 24-bit stereo to 8000 Hz 8-bit mono")});

  AudioFormat extensibleClassic = classicFormat;
  extensibleClassic.extensible = true;
  table.push_back({"extensible 8-bit mono 8000 Hz",
                   Riff().chunk("fmt ", extensibleFmt(1, 8000, 8, 1)).chunk("data", zeros(10)).done(),
                   expected(WavKind::convert, extensibleClassic, 68, 10,
                            "Converting 8000 Hz 8-bit mono to 8000 Hz 8-bit mono")});

  Bytes ds64;
  put32(ds64, 0x1000);  // RIFF size, low and high
  put32(ds64, 0);
  put32(ds64, 0x40);  // data size: 0x1_0000_0040
  put32(ds64, 1);
  put32(ds64, 0);  // sample count
  put32(ds64, 0);
  put32(ds64, 0);  // table length
  AudioFormat rf64 = wavFormat(48000, 2, 16, pcm, 1);
  rf64.rf64 = true;
  rf64.container = "RF64";
  table.push_back({"RF64 with its 64-bit data size",
                   Riff("RF64").chunk("ds64", ds64).chunk("fmt ", fmt(1, 2, 48000, 16)).chunk("data", zeros(16), 0xFFFFFFFFu).done(),
                   expected(WavKind::convert, rf64, 80, 0x100000040ll,
                            "Converting 48000 Hz 16-bit stereo RF64 to 8000 Hz 8-bit mono")});

  table.push_back({"big-endian RIFX",
                   Riff("RIFX").chunk("fmt ", fmt(1, 1, 8000, 16, true)).chunk("data", zeros(20)).done(),
                   expected(WavKind::convert, wavFormat(8000, 1, 16, pcm, 1), 44, 20,
                            "Converting 8000 Hz 16-bit mono to 8000 Hz 8-bit mono")});

  table.push_back({"mu-law with six channels",
                   Riff().chunk("fmt ", fmt(7, 6, 8000, 8)).chunk("data", zeros(12)).done(),
                   expected(WavKind::convert, wavFormat(8000, 6, 8, SampleEncoding::muLaw, 7), 44, 12,
                            "Converting 8000 Hz 8-bit mu-law 6-channel to 8000 Hz 8-bit mono")});

  table.push_back({"an unknown format tag",
                   Riff().chunk("fmt ", fmt(0x55, 1, 22050, 0)).chunk("data", zeros(12)).done(),
                   expected(WavKind::convert, wavFormat(22050, 1, 0, SampleEncoding::other, 0x55), 44, 12,
                            "Converting 22050 Hz format 0x0055 mono to 8000 Hz 8-bit mono")});

  table.push_back({"zero channels and rate still describe the file",
                   Riff().chunk("fmt ", fmt(1, 0, 0, 16)).chunk("data", zeros(0)).done(),
                   expected(WavKind::convert, wavFormat(0, 0, 16, pcm, 1), 44, 0,
                            "Converting 0 Hz 16-bit 0-channel to 8000 Hz 8-bit mono")});

  const WavClassification opaque;
  table.push_back({"text", testing::toBytes("This is not a recording at all, just words."), opaque});
  table.push_back({"uniform noise", testing::noiseBytes(4000, 7), opaque});
  table.push_back({"a RIFF file of another form",
                   Riff("RIFF", "AVI ").chunk("fmt ", fmt(1, 1, 8000, 8)).done(), opaque});
  table.push_back({"eleven bytes", testing::toBytes(std::string("RIFF\4\0\0\0WAV", 11)), opaque});
  table.push_back({"no fmt chunk before the data",
                   Riff().chunk("data", zeros(10)).chunk("fmt ", fmt(1, 1, 8000, 8)).done(), opaque});
  Bytes shortFmt = fmt(1, 1, 8000, 8);
  shortFmt.resize(14);
  table.push_back({"a fmt chunk of 14 bytes",
                   Riff().chunk("fmt ", shortFmt)
                       .chunk("data", zeros(10)).done(),
                   opaque});
  table.push_back({"a chunk that claims four gigabytes before the fmt chunk",
                   Riff().chunk("junk", zeros(8), 0xFFFFFFF0u).chunk("fmt ", fmt(1, 1, 8000, 8)).done(), opaque});
  table.push_back({"a fmt chunk cut short",
                   Riff().chunk("fmt ", fmt(1, 1, 8000, 8), 400).done(), opaque});
  return table;
}

TEST(WavClassifier, TableOfHeaders) {
  for (const Case& c : cases()) {
    EXPECT_EQ(classify(c.bytes), c.want) << c.name;
  }
}

// Strictly, for the command line, a RIFF/WAVE file that cannot be parsed is malformed:
// whatever stands before the data must lie within the file, after a fmt chunk of 16 bytes
// or more; the data chunk and the RIFF size may run past its end, as a program writing to
// a pipe leaves them, and the file then reads to its end. The dialogue's walk finds none
// of them malformed.
TEST(WavClassifier, ChunksBeforeTheDataMustFitTheFile) {
  const Bytes samples = zeros(100);
  // A LIST chunk of 3 bytes written without its pad byte, then the data.
  Bytes oddPad = Riff().chunk("fmt ", fmt(1, 1, 16000, 16)).done();
  putTag(oddPad, "LIST");
  put32(oddPad, 3);
  oddPad.insert(oddPad.end(), {'a', 'b', 'c'});
  putTag(oddPad, "data");
  put32(oddPad, static_cast<std::uint32_t>(samples.size()));
  oddPad.insert(oddPad.end(), samples.begin(), samples.end());
  struct ChunkCase {
    const char* name;
    Bytes bytes;
    WavKind kind;
    std::string problem;
  };
  Bytes shortFmt = fmt(1, 1, 16000, 16);
  shortFmt.resize(14);
  const ChunkCase cases[] = {
      {"the data chunk before the fmt chunk",
       Riff().chunk("data", samples).chunk("fmt ", fmt(1, 1, 16000, 16)).done(), WavKind::malformed,
       "the data chunk comes before the fmt chunk"},
      {"a fmt chunk of 14 bytes", Riff().chunk("fmt ", shortFmt).chunk("data", samples).done(),
       WavKind::malformed, "the fmt chunk has 14 bytes, fewer than 16"},
      {"a JUNK chunk claiming 2 GB",
       Riff().chunk("JUNK", zeros(8), 0x80000000u).chunk("fmt ", fmt(1, 1, 16000, 16)).chunk("data", samples).done(),
       WavKind::malformed, "the JUNK chunk of 2147483648 bytes runs past the end of the file"},
      {"a fmt chunk that runs past the file",
       Riff().chunk("fmt ", fmt(1, 1, 16000, 16), 400).done(), WavKind::malformed,
       "the fmt chunk of 400 bytes runs past the end of the file"},
      {"an odd chunk without its pad byte", oddPad, WavKind::malformed,
       "a chunk of odd size lacks its pad byte"},
      {"a chunk without a name", Riff().chunk("fmt ", fmt(1, 1, 16000, 16)).chunk("\x01\x02" "ab", zeros(4)).done(),
       WavKind::malformed, "no chunk name at byte 36"},
      {"no fmt chunk at all", Riff().chunk("LIST", zeros(4)).done(), WavKind::malformed, "there is no fmt chunk"},
      {"a data size as a pipe leaves it", Riff().chunk("fmt ", fmt(1, 1, 16000, 16)).chunk("data", samples, 0xFFFFFFFFu).done(),
       WavKind::convert, ""},
      {"a data size of 0x7FFFF000", Riff().chunk("fmt ", fmt(1, 1, 8000, 8)).chunk("data", samples, 0x7FFFF000u).done(),
       WavKind::classic, ""},
  };
  for (const ChunkCase& c : cases) {
    Bytes bytes = c.bytes;
    if (c.kind != WavKind::malformed) {
      // The RIFF size too, as a pipe leaves it.
      bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0xFF;
    }
    const WavClassification got =
        classifyWavStrictly(bytes.data(), bytes.size(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(got.kind, c.kind) << c.name << ": " << got.problem;
    EXPECT_EQ(got.problem, c.problem) << c.name;
    EXPECT_NE(classifyWavHeader(bytes.data(), bytes.size()).kind, WavKind::malformed) << c.name;
  }
}

// Every prefix of every case is walked without reading outside it, and a prefix that
// holds the whole header classifies as the file does.
TEST(WavClassifier, EveryPrefixIsSafe) {
  for (const Case& c : cases()) {
    for (std::size_t n = 0; n <= c.bytes.size(); ++n) {
      const WavClassification got = classify(Bytes(c.bytes.begin(), c.bytes.begin() + n));
      if (c.want.dataOffset >= 0 && n >= static_cast<std::size_t>(c.want.dataOffset)) {
        EXPECT_EQ(got, c.want) << c.name << ", first " << n << " bytes";
      }
    }
  }
}

// The files libsndfile writes, found where the library put them.
TEST(WavClassifier, FilesLibsndfileWrites) {
  struct Written {
    int format;
    int channels;
    int rate;
    std::string title;
    WavKind kind;
    const char* text;
  };
  const Written table[] = {
      {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, "", WavKind::classic, ""},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, "a title in a LIST chunk", WavKind::convert,
       "Converting 8000 Hz 8-bit mono to 8000 Hz 8-bit mono"},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 12000, "", WavKind::convert,
       "Converting 12000 Hz 16-bit stereo to 8000 Hz 8-bit mono"},
      {SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2, 44100, "", WavKind::convert,
       "Converting 44100 Hz 24-bit stereo to 8000 Hz 8-bit mono"},
      {SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 48000, "", WavKind::convert,
       "Converting 48000 Hz 16-bit stereo RF64 to 8000 Hz 8-bit mono"},
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 11025, "", WavKind::convert,
       "Converting 11025 Hz 32-bit float mono to 8000 Hz 8-bit mono"},
  };
  for (const Written& w : table) {
    const Bytes file = testing::writeRecording(
        {w.format, w.channels, w.rate, 100, testing::toneSignal(500, 0.5, w.rate), w.title});
    ASSERT_FALSE(file.empty());
    const WavClassification got = classify(file);
    EXPECT_EQ(got.kind, w.kind) << w.text;
    EXPECT_EQ(got.text, w.text);
    EXPECT_EQ(got.format.sampleRate, w.rate);
    EXPECT_EQ(got.format.channels, w.channels);
    // The data chunk's header is the last "data" tag before the samples.
    const std::string text = testing::toString(file);
    const std::size_t tag = text.rfind("data", got.dataOffset - 8);
    EXPECT_EQ(static_cast<std::int64_t>(tag) + 8, got.dataOffset) << w.text;
    EXPECT_EQ(got.dataSize, 100 * w.channels * (got.format.bitsPerSample / 8)) << w.text;
  }
}

// A packed file keeps the first 58 bytes of its recording's header: the fmt chunk's
// fields are read from them even where the chunk runs past their end.
TEST(WavHeaderFormat, ReadsTheFormatOfAHeaderCutShort) {
  struct CutHeader {
    const char* name;
    Bytes header;
    std::optional<AudioFormat> format;
  };
  auto cut = [](Bytes b) {
    b.resize(58, 0x80);
    return b;
  };
  AudioFormat extensible = wavFormat(48000, 2, 16, SampleEncoding::integer, 1);
  extensible.extensible = true;
  AudioFormat big = wavFormat(12000, 1, 16, SampleEncoding::integer, 1);
  const CutHeader cases[] = {
      {"the classic 44-byte header", cut(Riff().chunk("fmt ", fmt(1, 1, 8000, 8)).chunk("data", zeros(14), 40000).done()),
       wavFormat(8000, 1, 8, SampleEncoding::integer, 1)},
      {"an extensible fmt chunk of 40 bytes, cut at 58", cut(Riff().chunk("fmt ", extensibleFmt(2, 48000, 16, 1)).done()),
       extensible},
      {"a chunk before the fmt chunk", cut(Riff().chunk("JUNK", zeros(4)).chunk("fmt ", fmt(3, 2, 44100, 32)).done()),
       wavFormat(44100, 2, 32, SampleEncoding::floating, 3)},
      {"big-endian fields in RIFX", cut(Riff("RIFX").chunk("fmt ", fmt(1, 1, 12000, 16, true)).done()), big},
      {"a fmt chunk of 14 bytes", cut(Riff().chunk("fmt ", Bytes(14, 1)).done()), std::nullopt},
      {"a fmt chunk whose first 16 bytes are not there",
       cut(Riff().chunk("JUNK", zeros(26)).chunk("fmt ", fmt(1, 1, 8000, 8)).done()), std::nullopt},
      {"no RIFF tag", cut(Bytes(58, 0x41)), std::nullopt},
  };
  for (const CutHeader& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.header.size(), 58u);
    const auto copy = std::make_unique<std::uint8_t[]>(c.header.size());
    std::copy(c.header.begin(), c.header.end(), copy.get());
    const std::optional<AudioFormat> got = wavHeaderFormat(copy.get(), c.header.size());
    ASSERT_EQ(got.has_value(), c.format.has_value());
    if (!got) continue;
    EXPECT_EQ(got->sampleRate, c.format->sampleRate);
    EXPECT_EQ(got->channels, c.format->channels);
    EXPECT_EQ(got->bitsPerSample, c.format->bitsPerSample);
    EXPECT_EQ(got->encoding, c.format->encoding);
    EXPECT_EQ(got->formatTag, c.format->formatTag);
    EXPECT_EQ(got->extensible, c.format->extensible);
  }
  // The whole-file walk still takes a cut fmt chunk for no header at all.
  EXPECT_EQ(classify(cases[1].header).kind, WavKind::opaque);
}

}  // namespace
}  // namespace quillo
