/*
 * Runs one unpacking from start to finish: creates the output file, copies the stored WAV header
 * into it, then hands the body to the wide-band or narrow-band path by the mode byte. Everything
 * is shared through Run, and the packed stream is read in file order, so the reads cannot be
 * rearranged. Each path ends in closeRun, which does not return, with messages that tell success
 * from failure.
 */
#include "unpack/unpack_driver.h"

#include <array>
#include <cstdint>

#include "analysis/twiddle_table.h"
#include "analysis/wav_source.h"
#include "pack/packed_format.h"
#include "unpack/narrow_band_unpacker.h"
#include "unpack/wide_band_expander.h"

namespace quillo {

namespace {

// Bins of 8000 / 1024 Hz, shown truncated toward zero; 64-bit, since a bin number from
// the file may be anything.
std::int64_t binToHz(std::int64_t bin) { return bin * 8000 / 1024; }
// Truncates toward zero, so small shifts vanish: 7 Hz is 7168 / 8000 = 0 bins, and 100 Hz is 12.
std::int64_t hzToBins(std::int64_t hz) { return hz * 1024 / 8000; }

constexpr std::int64_t shiftedCenterLimit = 512;  // 4000 Hz and above cannot be mixed to

// Being noreturn, it lets the two readers below return a plain value: their callers never see a
// failed read.
[[noreturn]] void readError(Run& run) { closeRun(run, {Msg::packedReadError, Msg::fatalAborted}); }

std::int32_t readHeaderInt(Run& run) {
  std::array<std::uint8_t, 4> bytes{};
  if (!run.packedUnit.read(bytes.data(), bytes.size())) readError(run);
  return decodeInt32(bytes);
}

std::uint8_t readHeaderByte(Run& run) {
  std::uint8_t byte = 0;
  if (!run.packedUnit.readByte(byte)) readError(run);
  return byte;
}

[[noreturn]] void unpackWideBand(Run& run) {
  const std::uint8_t factor = readHeaderByte(run);
  bool written = false;
  if (factor == packed::wideFactorTwo) {
    written = expandWideBand(run.console, run.packedUnit, run.wavUnit, run.sampleCount);
  } else if (factor == packed::wideFactorThree || factor == packed::wideFactorFour) {
    // The factor is stored as a character, so '3' - '0' passes 3.
    written = expandWideBandLinear(run.console, run.packedUnit, run.wavUnit, run.sampleCount,
                                   factor - '0');
  } else {
    closeRun(run, {Msg::invalidWideFactor, Msg::fatalAborted});
  }
  if (!written) diskFullStop(run);
  closeRun(run, {Msg::unpackingComplete});
}

[[noreturn]] void unpackNarrow(Run& run) {
  buildTwiddleTable(run.twiddles);
  const std::int32_t centerBin = readHeaderInt(run);
  const std::int32_t packFactor = readHeaderInt(run);
  // Outside this range the tracks and the smoothing window would reach past their ends.
  if (packFactor < minUnpackFactor || packFactor > maxUnpackFactor) {
    closeRun(run, {Msg::invalidNarrowFactor, Msg::fatalAborted});
  }

  run.console.printFormatted(formats::narrowBandDialogue,
                             {binToHz(centerBin), std::int64_t{packFactor}});
  const std::int32_t frequencyShift = readIntegerReply(run.console);
  // The shift is truncated to whole bins before it is added: bin 100 moved by 100 Hz becomes 112,
  // shown as 875 Hz.
  const std::int64_t newCenter = centerBin + hzToBins(frequencyShift);
  // Shown before the check, so that a refused centre is seen too.
  run.console.printFormatted(formats::newCenter, {binToHz(newCenter)});
  if (newCenter < 0 || newCenter >= shiftedCenterLimit) {
    closeRun(run, {Msg::illegalCenterFrequency, Msg::fatalAborted});
  }

  // The check above keeps newCenter within 0 ... 511, so the narrowing cast loses nothing.
  if (!unpackNarrowBand(run.packedUnit, run.wavUnit, run.sampleCount,
                        static_cast<std::int32_t>(newCenter), packFactor, run.twiddles)) {
    diskFullStop(run);
  }
  closeRun(run, {Msg::unpackingComplete});
}

}  // namespace

void unpackDriver(Run& run) {
  // Stops before the output is created, so a missing input leaves no new file behind.
  if (run.packedOpenFlag == notOpen) closeRun(run, {Msg::couldNotFind, Msg::nothingToDo});

  auto device = run.files.createNew(run.wavName());
  if (!device) closeRun(run, {Msg::couldNotCreateWav, Msg::fatalNoDiskSpace});
  run.wavUnit = ByteStream(std::move(device), run.wavName());
  run.wavOpenFlag = createdByRun;

  run.sampleCount = readHeaderInt(run);
  run.console.printFormatted(formats::unpackedSize,
                             {std::int64_t{run.sampleCount} + wavHeaderSize});

  WavHeader header;
  if (!readWavHeader(run.packedUnit, header)) readError(run);
  // The header has to go out before either path runs, since both append the body to the same
  // stream.
  if (!run.wavUnit.writeNow(header.bytes.data(), header.bytes.size())) {
    closeRun(run, {Msg::couldNotWriteWav, Msg::fatalNoDiskSpace});
  }

  const std::uint8_t packMode = readHeaderByte(run);
  if (packMode == packed::wideMode) unpackWideBand(run);
  if (packMode == packed::narrowMode) unpackNarrow(run);
  // Reached only for an unknown mode byte, because neither path above returns.
  closeRun(run, {Msg::packModeInvalid, Msg::fatalAborted});
}

}  // namespace quillo
