/*
 * Turns what is known of a recording's format into the record a footer keeps, and that record into
 * default options for an unpacked result. sourceFormatOf narrows the fields by clamping and has
 * encodingOf choose the coding; defaultResultFormat works from the finished record alone, so a
 * width of 0 or an unknown coding set in the first step decides the sample width in the second.
 * The functions share no state.
 */
#include "audio/source_description.h"

#include <sndfile.h>

#include <algorithm>

namespace quillo {

namespace {

// The subtype in libsndfile's format word wins; the classifier's encoding counts only when that
// subtype is none of those listed, such as 0.
SourceEncoding encodingOf(const AudioFormat& format) {
  const int major = format.sndfileFormat & SF_FORMAT_TYPEMASK;
  switch (format.sndfileFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
      // FLAC carries the same PCM subtypes as WAV, so only the container type tells them apart.
      return major == SF_FORMAT_FLAC ? SourceEncoding::flac : SourceEncoding::pcm;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
      return SourceEncoding::floating;
    case SF_FORMAT_ULAW:
      return SourceEncoding::muLaw;
    case SF_FORMAT_ALAW:
      return SourceEncoding::aLaw;
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_VOX_ADPCM:
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
    case SF_FORMAT_NMS_ADPCM_16:
    case SF_FORMAT_NMS_ADPCM_24:
    case SF_FORMAT_NMS_ADPCM_32:
      return SourceEncoding::adpcm;
    case SF_FORMAT_GSM610:
      return SourceEncoding::gsm;
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return SourceEncoding::mpeg;
    case SF_FORMAT_VORBIS:
      return SourceEncoding::vorbis;
    case SF_FORMAT_OPUS:
      return SourceEncoding::opus;
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
      return SourceEncoding::alac;
    default:
      break;
  }
  // Not read through libsndfile: what the classifier saw.
  switch (format.encoding) {
    case SampleEncoding::integer: return SourceEncoding::pcm;
    case SampleEncoding::floating: return SourceEncoding::floating;
    case SampleEncoding::muLaw: return SourceEncoding::muLaw;
    case SampleEncoding::aLaw: return SourceEncoding::aLaw;
    case SampleEncoding::adpcm: return SourceEncoding::adpcm;
    case SampleEncoding::other: break;
  }
  return SourceEncoding::unknown;
}

// Clamps before narrowing, so 70000 becomes 65535 where a bare cast would wrap to 4464.
std::uint16_t clampU16(std::int64_t value, std::int64_t low) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, low, 0xFFFF));
}

}  // namespace

SourceFormat sourceFormatOf(const AudioFormat& format, std::int32_t channelTaken) {
  SourceFormat s;
  s.sampleRate = static_cast<std::uint32_t>(std::clamp<std::int64_t>(format.sampleRate, 1, 0xFFFFFFFF));
  s.bitsPerSample = clampU16(format.bitsPerSample, 0);
  // A width of 0 means unknown; defaultResultFormat gives 16 bits for it with PCM, FLAC and ALAC.
  if (s.bitsPerSample > 64) s.bitsPerSample = 0;
  s.encoding = encodingOf(format);
  s.channels = clampU16(format.channels, 1);
  // A negative channel becomes 0, the mix, and one past the last becomes the last: 5 of 2 gives 2.
  s.channelTaken = std::min(clampU16(channelTaken, 0), s.channels);
  s.converted = true;
  return s;
}

SourceFormat classicSourceFormat() {
  return SourceFormat{8000, 8, SourceEncoding::pcm, 1, 0, false};
}

SinkOptions defaultResultFormat(const SourceFormat& source) {
  SinkOptions options;
  options.sampleRate = std::clamp<std::int64_t>(source.sampleRate, lowestResultRate, highestResultRate);
  switch (source.encoding) {
    case SourceEncoding::pcm:
    case SourceEncoding::flac:
    case SourceEncoding::alac: {
      const std::int32_t bits = source.bitsPerSample;
      // 12 bits give 16, 20 give 24, and anything above 24, 64 included, gives 32.
      options.bitsPerSample = bits == 0 ? 16 : bits <= 8 ? 8 : bits <= 16 ? 16 : bits <= 24 ? 24 : 32;
      break;
    }
    case SourceEncoding::floating:
      options.bitsPerSample = 32;
      options.floating = true;
      break;
    default:
      options.bitsPerSample = 16;
      break;
  }
  return options;
}

}  // namespace quillo
