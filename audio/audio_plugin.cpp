// The entry point of quillo-audio.so (audio/audio_plugin.h).
#include "audio/audio_plugin.h"

namespace quillo {

namespace {

// Built on the first call, which C++ makes thread-safe, and shared by the table's functions from
// then on.
AudioAccess& disk() {
  static const std::unique_ptr<AudioAccess> access = diskAudio();
  return *access;
}

// The table holds plain function pointers, which cannot point at virtual members, so free
// functions forward to the shared object.
OpenedConversion openRecording(const std::string& name, const ConvertOptions& options) {
  return disk().openRecording(name, options);
}

OpenedSink openSink(NewFile& result, const SinkOptions& options) {
  return disk().openSink(result, options);
}

OpenedSink openSinkOnDescriptor(int fd, const SinkOptions& options) {
  return disk().openSinkOnDescriptor(fd, options);
}

constexpr AudioPlugin table{audioPluginVersion, sizeof(AudioPlugin), &openRecording, &openSink,
                            &openSinkOnDescriptor};

}  // namespace

}  // namespace quillo

extern "C" __attribute__((visibility("default"))) const quillo::AudioPlugin* quillo_audio_plugin() {
  return &quillo::table;
}
