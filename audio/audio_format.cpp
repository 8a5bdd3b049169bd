#include "audio/audio_format.h"

#include <sndfile.h>

#include <cctype>
#include <cstdio>

namespace quillo {

namespace {

std::string sampleText(const AudioFormat& format) {
  const std::string bits =
      format.bitsPerSample > 0 ? std::to_string(format.bitsPerSample) + "-bit" : std::string();
  auto joined = [&](const char* what) { return bits.empty() ? std::string(what) : bits + " " + what; };
  switch (format.encoding) {
    case SampleEncoding::integer:
      return bits;
    case SampleEncoding::floating:
      return joined("float");
    case SampleEncoding::muLaw:
      return joined("mu-law");
    case SampleEncoding::aLaw:
      return joined("A-law");
    case SampleEncoding::adpcm:
      return joined("ADPCM");
    case SampleEncoding::other:
      break;
  }
  if (format.formatTag != 0) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "format 0x%04X", static_cast<unsigned>(format.formatTag));
    return tag;
  }
  return bits;
}

std::string channelText(std::int32_t channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + "-channel";
}

}  // namespace

std::string conversionText(const AudioFormat& format, std::int32_t channel) {
  std::string text = "Converting ";
  text += std::to_string(format.sampleRate);
  text += " Hz";
  for (const std::string& part : {sampleText(format), channelText(format.channels),
                                  format.container == "WAV" ? std::string() : format.container}) {
    if (part.empty()) continue;
    text += ' ';
    text += part;
  }
  if (channel > 0) {
    text += ", channel ";
    text += std::to_string(channel);
    text += ',';
  }
  text += " to 8000 Hz 8-bit mono";
  return text;
}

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
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.extension) {
    format.container.clear();
    for (const char* c = info.extension; *c; ++c)
      format.container += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  }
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
