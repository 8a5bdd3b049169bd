// What a packed file's footer records of a converted recording, and what unpack makes of
// it by default.
#include <sndfile.h>

#include <gtest/gtest.h>

#include "audio/source_description.h"

namespace quillo {
namespace {

// Each row passes a libsndfile format code through describeFormat and then sourceFormatOf, and
// compares the whole record, so a change to any one compared field shows up here.
TEST(SourceDescription, RecordsTheSourceAsLibsndfileDescribesIt) {
  const struct {
    int format;
    int channels;
    int rate;
    // Travels beside the libsndfile description and must arrive unchanged as the record's fifth
    // value: 2 for the stereo WAV row, 5 for the six-channel row, otherwise 0.
    std::int32_t taken;
    SourceFormat expected;
  } table[] = {
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 12000, 0, {12000, 16, SourceEncoding::pcm, 1, 0, true}},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 2, {48000, 16, SourceEncoding::pcm, 2, 2, true}},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 44100, 0, {44100, 24, SourceEncoding::flac, 2, 0, true}},
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, 0, {8000, 32, SourceEncoding::floating, 1, 0, true}},
      {SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, 1, 22050, 0, {22050, 64, SourceEncoding::floating, 1, 0, true}},
      {SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000, 0, {8000, 8, SourceEncoding::muLaw, 1, 0, true}},
      {SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, 8000, 0, {8000, 8, SourceEncoding::aLaw, 1, 0, true}},
      {SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 11025, 0, {11025, 4, SourceEncoding::adpcm, 1, 0, true}},
      {SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, 8000, 0, {8000, 0, SourceEncoding::gsm, 1, 0, true}},
      {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 0, {44100, 0, SourceEncoding::mpeg, 2, 0, true}},
      {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 48000, 0, {48000, 0, SourceEncoding::vorbis, 1, 0, true}},
      {SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000, 0, {48000, 0, SourceEncoding::opus, 1, 0, true}},
      {SF_FORMAT_CAF | SF_FORMAT_ALAC_20, 1, 96000, 0, {96000, 20, SourceEncoding::alac, 1, 0, true}},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 6, 16000, 5, {16000, 8, SourceEncoding::pcm, 6, 5, true}},
  };
  for (const auto& c : table) {
    const AudioFormat format = describeFormat(c.format, c.channels, c.rate);
    // Bits are the stored width where the coding has one, such as 4 for IMA ADPCM or 20 for ALAC,
    // and 0 for GSM, MPEG, Vorbis and Opus. The container leaves no trace: a double in AIFF is
    // simply 64-bit floating.
    EXPECT_EQ(sourceFormatOf(format, c.taken), c.expected) << std::hex << c.format;
  }
  // The last value is false here and true in each row above, which keeps this record distinct from
  // that of a converted 8000 Hz, 8-bit mono PCM file.
  EXPECT_EQ(classicSourceFormat(), (SourceFormat{8000, 8, SourceEncoding::pcm, 1, 0, false}));
}

// The rate is kept where a result can have it, while the width is mapped to one that
// ResamplingSink writes.
TEST(SourceDescription, UnpackComesBackInTheSourcesOwnFormat) {
  const struct {
    SourceFormat source;
    std::int64_t rate;
    // Linear widths round up to a writable one, so 20 becomes 24. Companded, compressed and
    // unknown codings become 16: mu-law's 8 bits are not linear steps, and 8-bit PCM would lose
    // its quiet detail.
    std::int32_t bits;
    bool floating;
  } table[] = {
      {{12000, 16, SourceEncoding::pcm, 1, 0, true}, 12000, 16, false},
      {{48000, 24, SourceEncoding::pcm, 2, 0, true}, 48000, 24, false},
      {{44100, 20, SourceEncoding::alac, 2, 0, true}, 44100, 24, false},
      {{96000, 32, SourceEncoding::pcm, 1, 0, true}, 96000, 32, false},
      {{16000, 8, SourceEncoding::pcm, 1, 0, true}, 16000, 8, false},
      {{44100, 24, SourceEncoding::flac, 2, 2, true}, 44100, 24, false},
      {{22050, 64, SourceEncoding::floating, 1, 0, true}, 22050, 32, true},
      {{8000, 32, SourceEncoding::floating, 1, 0, true}, 8000, 32, true},
      {{8000, 8, SourceEncoding::muLaw, 1, 0, true}, 8000, 16, false},
      {{8000, 8, SourceEncoding::aLaw, 1, 0, true}, 8000, 16, false},
      {{8000, 0, SourceEncoding::gsm, 1, 0, true}, 8000, 16, false},
      {{44100, 0, SourceEncoding::mpeg, 2, 0, true}, 44100, 16, false},
      {{48000, 0, SourceEncoding::opus, 1, 0, true}, 48000, 16, false},
      {{48000, 0, SourceEncoding::vorbis, 1, 0, true}, 48000, 16, false},
      {{11025, 4, SourceEncoding::adpcm, 1, 0, true}, 11025, 16, false},
      {{8000, 12, static_cast<SourceEncoding>(999), 1, 0, true}, 8000, 16, false},
      // Rates no result can have are brought to the nearest one that can.
      {{768000, 16, SourceEncoding::pcm, 1, 0, true}, 384000, 16, false},
      {{1, 16, SourceEncoding::pcm, 1, 0, true}, 4000, 16, false},
  };
  for (const auto& c : table) {
    // The last two rows show the limits: 768000 Hz comes down to 384000 and 1 Hz goes up to 4000,
    // the same bounds that ResamplingSink checks, so the default is not refused for its rate.
    const SinkOptions options = defaultResultFormat(c.source);
    EXPECT_EQ(options.sampleRate, c.rate) << c.source.sampleRate;
    EXPECT_EQ(options.bitsPerSample, c.bits) << c.source.sampleRate;
    EXPECT_EQ(options.floating, c.floating) << c.source.sampleRate;
  }
}

}  // namespace
}  // namespace quillo
