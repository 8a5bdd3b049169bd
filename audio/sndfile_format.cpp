// The description of a recording from libsndfile's fields: the one part of the format
// names that needs the library, kept apart so that the rest links without it.
#include <sndfile.h>

#include <cctype>

#include "audio/audio_format.h"

namespace quillo {

// Splits the packed format word in two: the type mask gives the container and its flags, the sub
// mask the encoding and sample width. SamplePipeline::start picks its read path from the second
// half, so a changed entry here changes how samples are decoded: 16-bit PCM is read as shorts,
// 24-bit PCM as floats.
AudioFormat describeFormat(int sndfileFormat, int channels, int sampleRate) {
  AudioFormat format;
  format.sampleRate = sampleRate;
  format.channels = channels;
  format.sndfileFormat = sndfileFormat;

  const int major = sndfileFormat & SF_FORMAT_TYPEMASK;
  format.extensible = major == SF_FORMAT_WAVEX;
  format.rf64 = major == SF_FORMAT_RF64;
  SF_FORMAT_INFO info{};
  info.format = major;
  // sf_command returns 0 on success and needs no open file for this query. If the lookup fails,
  // the container keeps its initial value unless a case below names it.
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.extension) {
    format.container.clear();
    for (const char* c = info.extension; *c; ++c)
      format.container += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  }
  // These assignments come after the lookup so that they win over the library's extension. WAV and
  // WAVEX share one name; `extensible` keeps them apart.
  if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) format.container = "WAV";
  if (major == SF_FORMAT_RF64) format.container = "RF64";
  // The names people know the formats by, not the library's file extensions ("m1a", "oga").
  const int codec = sndfileFormat & SF_FORMAT_SUBMASK;
  if (major == SF_FORMAT_FLAC) format.container = "FLAC";
  if (major == SF_FORMAT_AIFF) format.container = "AIFF";
  if (major == SF_FORMAT_OGG) {
    format.container = codec == SF_FORMAT_OPUS     ? "Opus"
                       : codec == SF_FORMAT_VORBIS ? "Ogg Vorbis"
                                                   : "Ogg";
  }
  if (major == SF_FORMAT_MPEG) {
    format.container = codec == SF_FORMAT_MPEG_LAYER_III ? "MP3"
                       : codec == SF_FORMAT_MPEG_LAYER_II ? "MP2"
                                                          : "MPEG audio";
  }

  struct Sub {
    int sub;
    int bits;
    SampleEncoding encoding;
  };
  // The bits are the stored width, not what decoding yields: ADPCM at 4 and mu-law at 8 both pass
  // the pipeline's limit of 16 and are read as shorts.
  static constexpr Sub subs[] = {
      {SF_FORMAT_PCM_S8, 8, SampleEncoding::integer},
      {SF_FORMAT_PCM_U8, 8, SampleEncoding::integer},
      {SF_FORMAT_PCM_16, 16, SampleEncoding::integer},
      {SF_FORMAT_PCM_24, 24, SampleEncoding::integer},
      {SF_FORMAT_PCM_32, 32, SampleEncoding::integer},
      {SF_FORMAT_FLOAT, 32, SampleEncoding::floating},
      {SF_FORMAT_DOUBLE, 64, SampleEncoding::floating},
      {SF_FORMAT_ULAW, 8, SampleEncoding::muLaw},
      {SF_FORMAT_ALAW, 8, SampleEncoding::aLaw},
      {SF_FORMAT_IMA_ADPCM, 4, SampleEncoding::adpcm},
      {SF_FORMAT_MS_ADPCM, 4, SampleEncoding::adpcm},
      {SF_FORMAT_VOX_ADPCM, 4, SampleEncoding::adpcm},
      {SF_FORMAT_ALAC_16, 16, SampleEncoding::integer},
      {SF_FORMAT_ALAC_20, 20, SampleEncoding::integer},
      {SF_FORMAT_ALAC_24, 24, SampleEncoding::integer},
      {SF_FORMAT_ALAC_32, 32, SampleEncoding::integer},
  };
  const int sub = sndfileFormat & SF_FORMAT_SUBMASK;
  // Set before the search, so a codec without a row, such as Vorbis, stays `other` and is read as
  // floats.
  format.encoding = SampleEncoding::other;
  for (const Sub& s : subs) {
    if (s.sub == sub) {
      format.bitsPerSample = s.bits;
      format.encoding = s.encoding;
    }
  }
  return format;
}

}  // namespace quillo
