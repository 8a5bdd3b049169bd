/*
 * Packs a surveyed recording: plans from the passband, creates the .QLO file, writes it and turns
 * the resulting status into the run's stop.
 */
#include "driver/pack_driver.h"

#include "driver/dialogue_events.h"
#include "pack/packed_writer.h"

namespace quillo {

Stop packDriver(Run& run, const SurveyResult& survey) {
  const PackPlan plan = planPacking(survey.passbandLowBin, survey.passbandHighBin);
  // Refused before createNew, so that no .QLO file is created for a band that can not be packed.
  if (plan.refused) return closeRun(run, {Msg::bandwidthTooLarge, Msg::nothingToDo});

  const std::string name = run.packedName();
  auto device = run.files.createNew(name);
  if (!device) return closeRun(run, {Msg::couldNotCreatePacked, Msg::fatalNoDiskSpace});
  run.packedUnit = ByteStream(std::move(device), name);
  // closeRun closes only units whose flag is set, so this must come before any later stop.
  run.packedOpenFlag = createdByRun;

  ConsolePackEvents events(run.console);
  switch (writePackedFile(run.wavUnit, run.packedUnit, plan, run.sampleCount, run.twiddles,
                          run.kernels, events, run.jobs)) {
    case PackStatus::complete:
      return closeRun(run, {Msg::packingComplete});
    case PackStatus::headerWriteFailed:
      return closeRun(run, {Msg::fileWriteError, Msg::fatalNoDiskSpace});
    case PackStatus::bodyWriteFailed:
      return diskFullStop(run);
  }
  return diskFullStop(run);  // no status but those three
}

}  // namespace quillo
