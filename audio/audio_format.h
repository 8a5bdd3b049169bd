#pragma once

#include <cstdint>
#include <string>

namespace quillo {

// How the samples of a recording are coded.
enum class SampleEncoding {
  integer,   // linear PCM, signed or unsigned
  floating,  // IEEE float, 32 or 64 bits
  muLaw,
  aLaw,
  adpcm,
  other,     // a coding this program names only by its number
};

// What a recording holds, as far as the conversion cares.
struct AudioFormat {
  std::int64_t sampleRate = 0;
  std::int32_t channels = 0;
  std::int32_t bitsPerSample = 0;  // as stored per sample (the container's field)
  SampleEncoding encoding = SampleEncoding::integer;
  std::uint32_t formatTag = 0;     // WAV format tag (the sub-format's for extensible); 0 elsewhere
  bool extensible = false;         // WAVE_FORMAT_EXTENSIBLE fmt chunk
  bool rf64 = false;               // RF64 container with 64-bit sizes
  std::string container = "WAV";   // "WAV", "RF64", "FLAC", "AIFF", ...
  int sndfileFormat = 0;           // libsndfile's format code (SF_INFO::format); 0 if unknown

  bool operator==(const AudioFormat&) const = default;
};

// A conversion as fields: the recording as it is, and the channel taken from it (0 when
// the channels are mixed). Front ends word it themselves.
struct Conversion {
  AudioFormat source;
  std::int32_t channel = 0;

  bool operator==(const Conversion&) const = default;
};

// The stream every conversion produces: 8000 Hz, 8-bit unsigned, mono.
inline constexpr std::int64_t convertedSampleRate = 8000;

// The lowest source rate that is converted: below it the band that can be packed
// (up to 2000 Hz) does not fit.
inline constexpr std::int64_t lowestSourceRate = 4000;

// The line the dialogue shows before a conversion, e.g.
// "Converting 12000 Hz 16-bit stereo to 8000 Hz 8-bit mono". `channel` is 0 when the
// channels are mixed, else the 1-based channel taken ("... stereo, channel 2, to ...").
std::string conversionText(const AudioFormat& format, std::int32_t channel = 0);

// The description of a recording libsndfile has opened, from its SF_INFO fields
// (`sndfileFormat` is SF_INFO::format). Usable for every format the library reads.
AudioFormat describeFormat(int sndfileFormat, int channels, int sampleRate);

}  // namespace quillo
