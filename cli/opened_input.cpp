#include "cli/opened_input.h"

#include "cli/cli_messages.h"
#include "format/packed_format.h"
#include "io/io_failure.h"
#include "unpack/narrow_band_unpacker.h"

namespace quillo::cli {

namespace {

std::string cannotOpen(FileSystem& files) { return say(Say::cannotOpen, {files.lastError()}); }

// Why a packed file cannot be unpacked, or empty.
std::string headerProblem(HeaderStage stage, const PackedHeader& header) {
  if (stage != HeaderStage::complete) {
    if (stage == HeaderStage::packMode && header.packMode != packed::narrowMode &&
        header.packMode != packed::wideMode) {
      return say(Say::unknownPackMode);
    }
    return say(Say::endsInHeader);
  }
  switch (checkPackedHeader(header)) {
    case HeaderCheck::valid: return "";
    case HeaderCheck::badPackMode: return say(Say::unknownPackMode);
    case HeaderCheck::badWideFactor: return say(Say::badWideFactor);
    case HeaderCheck::badNarrowFactor:
      return say(Say::badNarrowFactor, {header.packFactor, minUnpackFactor, maxUnpackFactor});
  }
  return "";
}


// The name ends in `extension`, in any case.
bool endsIn(const std::string& name, std::string_view extension) {
  if (name.size() < extension.size()) return false;
  std::string ending = name.substr(name.size() - extension.size());
  for (char& c : ending) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return ending == extension;
}

// The size a packed file with this header has at least (a footer may follow).
std::int64_t leastPackedSize(const PackedHeader& header) {
  const std::int64_t n = header.sampleCount;
  if (header.packMode == packed::narrowMode) {
    return packed::narrowBodyOffset + 2 * (n / header.packFactor + 1) + packed::narrowTailSize +
           packed::trailerSize;
  }
  return packed::wideBodyOffset + n / (header.wideFactor - '0') + packed::trailerSize;
}

}  // namespace

bool isPackedFile(const FileRun& run, const std::string& name, const std::string& path) {
  if (endsIn(name, sayText(Say::packedExtension))) return true;
  auto device = run.files.openExisting(path);
  if (!device) return false;
  ByteStream stream(std::move(device), name);
  PackedHeader header;
  try {
    if (readPackedHeader(stream, header) != HeaderStage::complete) return false;
  } catch (const IoLayerFailure&) {
    return false;
  }
  if (checkPackedHeader(header) != HeaderCheck::valid || header.sampleCount < 0) return false;
  return run.files.sizeOf(path) >= leastPackedSize(header);
}

std::string openName(const FileRun& run, const std::string& name, std::string& why) {
  if (namesStandardInput(name)) return run.input.path(why);
  std::string path;
  if (run.pipes != nullptr && run.pipes->spooled(name, path, why)) return path;
  return name;
}

OpenedRecording openRecording(const FileRun& run, const std::string& name,
                              const std::string& path) {
  OpenedRecording opened;
  WavClassification kind;
  if (run.inv.raw) {
    kind.kind = WavKind::classic;
  } else {
    kind = classifyFile(run.files, path, true);
  }
  // A file that says RIFF/WAVE but cannot be parsed is not packed as raw bytes.
  if (kind.kind == WavKind::malformed) {
    opened.problem = say(Say::malformedWav, {kind.problem});
    return opened;
  }
  if (kind.kind != WavKind::classic) {
    OpenedConversion converted = run.audio.openRecording(path, {run.inv.channel});
    if (converted.source) {
      opened.conversion = converted.conversion;
      opened.conversionError = converted.lastError;
      opened.stream = ByteStream(std::move(converted.source), name);
      return opened;
    }
    // A RIFF/WAVE file must convert; anything else the library cannot read is packed as
    // it is, as the dialogue does, when its name says it is a recording.
    if (kind.kind == WavKind::convert || converted.error.kind != AudioErrorKind::unreadable) {
      opened.problem = converted.error.text;
      return opened;
    }
    if (!endsIn(name, sayText(Say::unpackedExtension))) {
      opened.problem = say(Say::notARecording);
      return opened;
    }
  }
  if (run.inv.channel > 1) {
    opened.problem = say(Say::channelOfMono, {run.inv.channel});
    return opened;
  }
  auto device = run.files.openExisting(path);
  if (!device) {
    opened.problem = cannotOpen(run.files);
    return opened;
  }
  opened.stream = ByteStream(std::move(device), name);
  return opened;
}

OpenedPacked openPacked(const FileRun& run, const std::string& name, const std::string& path) {
  OpenedPacked opened;
  auto device = run.files.openExisting(path);
  if (!device) {
    opened.problem = cannotOpen(run.files);
    return opened;
  }
  opened.stream = ByteStream(std::move(device), name);
  const HeaderStage stage = readPackedHeader(opened.stream, opened.header);
  // A header that cannot be read for a read error says so, not that the file ends there.
  opened.problem = stage != HeaderStage::complete && opened.stream.readFailed()
                       ? say(Say::readError, {name})
                       : headerProblem(stage, opened.header);
  return opened;
}

std::string readFailureText(const OpenedRecording& opened, const std::string& name) {
  if (opened.conversionError && opened.conversionError().kind == AudioErrorKind::endedEarly) {
    return say(Say::endOfFile, {name});
  }
  return say(Say::readError, {name});
}

std::int32_t packedFactor(const PackedHeader& header) {
  // A wide band's factor is stored as its digit.
  return header.packMode == packed::narrowMode ? header.packFactor : header.wideFactor - '0';
}

}  // namespace quillo::cli
