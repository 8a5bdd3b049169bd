/*
 * Words the line shown before a conversion from the fields of an AudioFormat. Helpers word the
 * coding and the channels, and conversionText joins the parts that are not empty.
 */
#include "audio/audio_format.h"

#include <cstdio>

namespace quillo {

namespace {

// Integer samples are named by their width alone; if that is unknown, the text is empty and the
// caller skips it.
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
  // An unnamed coding is shown by its tag in four hex digits, so 49 gives "format 0x0031".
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
  // WAV is the default container and goes unmentioned.
  for (const std::string& part : {sampleText(format), channelText(format.channels),
                                  format.container == "WAV" ? std::string() : format.container}) {
    if (part.empty()) continue;
    text += ' ';
    text += part;
  }
  // The closing comma sets the channel off: "stereo, channel 2, to 8000 Hz".
  if (channel > 0) {
    text += ", channel ";
    text += std::to_string(channel);
    text += ',';
  }
  text += " to 8000 Hz 8-bit mono";
  return text;
}

}  // namespace quillo
