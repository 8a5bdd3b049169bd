#pragma once

#include <functional>
#include <memory>
#include <string>

#include "audio/converting_source.h"
#include "audio/resampling_sink.h"
#include "audio/wav_classifier.h"
#include "io/file_system.h"
#include "io/memory_file_system.h"

namespace quillo {

// A recording opened converted: the stream a ConvertingSource presents, and what it was.
// Only the stream's ByteDevice face is seen, so that a front end which reaches the
// libraries through a plug-in (main/plugins.h) need not link them.
struct OpenedConversion {
  std::unique_ptr<ByteDevice> source;  // null exactly when `error` is set
  Conversion conversion;
  AudioError error;
  // Why the source's last failed read failed (ConvertingSource::lastError), while the
  // source lives.
  std::function<AudioError()> lastError;
};

// A result written through a ResamplingSink, seen as a ByteDevice.
struct OpenedSink {
  std::unique_ptr<ByteDevice> sink;  // null exactly when `error` is set
  AudioError error;
};

// How a front end reaches recordings in other formats, and writes rebuilt signals at
// other rates: on disk, or in a folder in memory for tests and fuzzers.
class AudioAccess {
 public:
  virtual ~AudioAccess() = default;
  // The recording `name`, read through libsndfile and converted.
  virtual OpenedConversion openRecording(const std::string& name,
                                         const ConvertOptions& options) = 0;
  // A result written through libsndfile into `result`, which the file system has just
  // created (and which is empty); the sink writes through that very file, never by name.
  virtual OpenedSink openSink(NewFile& result, const SinkOptions& options) = 0;
  // A result written through libsndfile into the open descriptor `fd` (a spool, where the
  // library can seek back to set the header's sizes), which the sink takes over.
  virtual OpenedSink openSinkOnDescriptor(int fd, const SinkOptions& options) = 0;
};

// Files on disk, by the names the PosixFileSystem uses.
std::unique_ptr<AudioAccess> diskAudio();
// The files of a memory folder.
std::unique_ptr<AudioAccess> memoryAudio(MemoryFileSystem& files);

// (diskAudio and memoryAudio link libsndfile and libsoxr; classifyFile does not.)

// How `name` is to be read, from its first bytes; a file that cannot be opened here is
// opaque (its opening fails again where it is read). `strictly` (for the command line)
// also finds a RIFF/WAVE file malformed, knowing the file's size.
WavClassification classifyFile(FileSystem& files, const std::string& name, bool strictly = false);

}  // namespace quillo
