#pragma once

#include <cstdint>
#include <string>

#include "audio/audio_access.h"

namespace quillo {

// The audio plug-in, quillo-audio.so: the conversions and the resampled results on disk
// (diskAudio), built as a shared object of its own so that a run which never converts
// never loads libsndfile or libsoxr. Its one exported symbol is the C function
// quillo_audio_plugin, which returns this table. The program and the plug-in are built
// together; a table of another layout is refused by its version and size.
inline constexpr char audioPluginFile[] = "quillo-audio.so";
inline constexpr char audioPluginEntry[] = "quillo_audio_plugin";
inline constexpr std::uint32_t audioPluginVersion = 2;

struct AudioPlugin {
  std::uint32_t version;
  std::uint32_t size;  // sizeof(AudioPlugin)
  OpenedConversion (*openRecording)(const std::string& name, const ConvertOptions& options);
  OpenedSink (*openSink)(NewFile& result, const SinkOptions& options);
  OpenedSink (*openSinkOnDescriptor)(int fd, const SinkOptions& options);
};

}  // namespace quillo

extern "C" const quillo::AudioPlugin* quillo_audio_plugin();
