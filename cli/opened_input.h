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

OpenedRecording openRecording(const FileRun& run, const std::string& name);

// Why the reads of a recording stopped short: a converted recording cut short while it
// was read says so as a cut-short classic recording does.
std::string readFailureText(const OpenedRecording& opened, const std::string& name);

// A packed file opened, its header read and checked.
struct OpenedPacked {
  ByteStream stream;
  PackedHeader header;
  std::string problem;  // why it cannot be unpacked
};

OpenedPacked openPacked(const FileRun& run, const std::string& name);

// The factor a packed file's header names, whichever its mode.
std::int32_t packedFactor(const PackedHeader& header);

}  // namespace quillo::cli
