#pragma once

#include <functional>
#include <optional>
#include <string>

#include "audio/audio_access.h"
#include "cli/file_run.h"
#include "io/byte_stream.h"
#include "unpack/packed_reader.h"

namespace quillo::cli {

// A recording opened for the survey: as it is when it is 8-bit mono PCM at 8000 Hz (or
// not a recording the audio library knows, which the classic program packs as it is),
// else converted to that.
struct OpenedRecording {
  ByteStream stream;
  std::optional<Conversion> conversion;  // what it was, when converted
  std::function<AudioError()> conversionError;  // why its last read failed, when converted
  std::string problem;                   // why it could not be opened
};

// `name` is the FILE as given, `path` what it is opened by (see openName). A file the
// audio library cannot read and that is no RIFF/WAVE file is a classic recording only
// when its name ends in .WAV (any case), or with --raw; else it is no recording.
OpenedRecording openRecording(const FileRun& run, const std::string& name,
                              const std::string& path);

// Why the reads of a recording stopped short: a converted recording cut short while it
// was read says so as a cut-short classic recording does.
std::string readFailureText(const OpenedRecording& opened, const std::string& name);

// A packed file opened, its header read and checked.
struct OpenedPacked {
  ByteStream stream;
  PackedHeader header;
  std::string problem;  // why it cannot be unpacked
};

OpenedPacked openPacked(const FileRun& run, const std::string& name, const std::string& path);

// Whether a file is a packed one: by its name (.QLO in any case), or by its content (a
// header that checks, for a sample count the file is long enough to hold).
bool isPackedFile(const FileRun& run, const std::string& name, const std::string& path);

// The factor a packed file's header names, whichever its mode.
std::int32_t packedFactor(const PackedHeader& header);

}  // namespace quillo::cli
