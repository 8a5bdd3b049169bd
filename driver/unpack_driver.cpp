/*
 * Unpacks a .QLO file into a newly created .WAV file. The header is read in one go, but its stage
 * is checked step by step, so the size line and the stored WAV header still come out when later
 * fields are missing. The pack mode then selects the wide or the narrow path, and both end in
 * finish once the body has been tried.
 */
#include "driver/unpack_driver.h"

#include <cstdint>

#include "analysis/spectrum_survey.h"
#include "format/packed_format.h"
#include "unpack/packed_reader.h"

namespace quillo {

namespace {

Stop readError(Run& run) { return closeRun(run, {Msg::packedReadError, Msg::fatalAborted}); }

Stop finish(Run& run, bool written) {
  if (!written) return diskFullStop(run);
  return closeRun(run, {Msg::unpackingComplete});
}

Stop unpackWideBand(Run& run, HeaderStage stage, const PackedHeader& header) {
  if (stage != HeaderStage::complete) return readError(run);
  if (checkPackedHeader(header) != HeaderCheck::valid) {
    return closeRun(run, {Msg::invalidWideFactor, Msg::fatalAborted});
  }
  // wideFactor is a digit character, so '2' - '0' prints as 2.
  run.console.printFormatted(formats::expandFactor, {std::int64_t{header.wideFactor - '0'}});
  // The wide path asks for no shift and passes 0 as the centre.
  return finish(run, unpackBody(run.packedUnit, run.wavUnit, header, 0, run.twiddles, run.kernels));
}

Stop unpackNarrow(Run& run, HeaderStage stage, const PackedHeader& header) {
  if (stage != HeaderStage::complete) return readError(run);
  if (checkPackedHeader(header) != HeaderCheck::valid) {
    return closeRun(run, {Msg::invalidNarrowFactor, Msg::fatalAborted});
  }

  run.console.printFormatted(formats::narrowBandDialogue,
                             {binHz(header.centerBin), std::int64_t{header.packFactor}});
  // An empty reply gives 0. One that is not an integer throws IoLayerFailure, which skips finish
  // and is caught in runProgram, where both files are closed.
  const std::int32_t frequencyShift = readIntegerReply(run.console);
  const std::int64_t newCenter = shiftedCenterBin(header.centerBin, frequencyShift);
  // Shown before the check, so that a refused centre is seen too.
  run.console.printFormatted(formats::newCenter, {binHz(newCenter)});
  if (!canCenterAt(newCenter))
    return closeRun(run, {Msg::illegalCenterFrequency, Msg::fatalAborted});

  return finish(run, unpackBody(run.packedUnit, run.wavUnit, header,
                                static_cast<std::int32_t>(newCenter), run.twiddles, run.kernels));
}

}  // namespace

Stop unpackDriver(Run& run) {
  if (run.packedOpenFlag == notOpen) return closeRun(run, {Msg::couldNotFind, Msg::nothingToDo});

  auto device = run.files.createNew(run.wavName());
  if (!device) return closeRun(run, {Msg::couldNotCreateWav, Msg::fatalNoDiskSpace});
  run.wavUnit = ByteStream(std::move(device), run.wavName());
  // Set at once, so that each closeRun below also closes the new file.
  run.wavOpenFlag = createdByRun;

  // The header is read whole first; what it lacks is reported where the field stands.
  PackedHeader header;
  const HeaderStage stage = readPackedHeader(run.packedUnit, header);
  if (stage == HeaderStage::nothing) return readError(run);
  run.sampleCount = header.sampleCount;
  // Widened before the addition, since a sample count near 2147483647 plus the header size would
  // overflow 32 bits.
  run.console.printFormatted(formats::unpackedSize,
                             {std::int64_t{run.sampleCount} + wavHeaderSize});

  // Only the sample count arrived, so there is no WAV header to write.
  if (stage == HeaderStage::sampleCount) return readError(run);
  if (!run.wavUnit.writeNow(header.wavHeader.bytes.data(), header.wavHeader.bytes.size())) {
    return closeRun(run, {Msg::couldNotWriteWav, Msg::fatalNoDiskSpace});
  }

  // The header ended before the pack mode, so header.packMode must not be tested yet.
  if (stage == HeaderStage::wavHeader) return readError(run);
  if (header.packMode == packed::wideMode) return unpackWideBand(run, stage, header);
  if (header.packMode == packed::narrowMode) return unpackNarrow(run, stage, header);
  return closeRun(run, {Msg::packModeInvalid, Msg::fatalAborted});
}

}  // namespace quillo
