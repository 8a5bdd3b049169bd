#pragma once

#include <string>

namespace quillo {

// What went wrong with a recording or a result file. The text names the fault in words
// for a person ("the recording has no channels"); the front end adds the file name.
enum class AudioErrorKind {
  none,
  unreadable,         // not a file the audio library can open or read
  noChannels,         // the format declares zero channels
  rateTooLow,         // a sample rate under 4000 Hz
  notFinite,          // a float sample that is NaN or infinite
  noSamples,          // an empty data chunk, or nothing could be decoded
  channelOutOfRange,  // --channel N beyond the recording's channels
  readFailed,         // the library reported an error part way through the samples
  endedEarly,         // the file was cut short (or changed) while it was read
  cannotRewind,       // the codec refuses to seek back to the first sample
  resamplerFailed,    // the resampler refused its settings or its data
  badOutputFormat,    // a result rate or sample width this program does not write
  cannotCreate,       // the result file could not be created or its header written
  writeFailed,        // the result file could not be written completely (a full disk)
  noPlugin,           // the audio plug-in (audio/audio_plugin.h) could not be loaded
};

struct AudioError {
  AudioErrorKind kind = AudioErrorKind::none;
  std::string text;

  explicit operator bool() const { return kind != AudioErrorKind::none; }
};

}  // namespace quillo
