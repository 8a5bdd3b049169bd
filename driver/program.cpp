#include "driver/program.h"

#include <istream>
#include <ostream>

#include "analysis/spectrum_survey.h"
#include "analysis/wav_source.h"
#include "driver/console.h"
#include "driver/dialogue_events.h"
#include "driver/file_naming.h"
#include "driver/pack_driver.h"
#include "driver/run_state.h"
#include "driver/unpack_driver.h"
#include "io/io_failure.h"

namespace quillo {

namespace {

// Opens `name` as an existing file; a failure of any kind counts as not present.
void probe(Run& run, const std::string& name, ByteStream& unit, std::int32_t& openFlag) {
  if (auto device = run.files.openExisting(name)) {
    unit = ByteStream(std::move(device), name);
    openFlag = openedByProbe;
  }
}

// A RIFF/WAVE recording that the classic reading would get wrong (another rate, sample
// size, channel count or coding, or samples behind byte 58) is read converted instead.
// Every other file is read exactly as it is.
void convertIfMisread(Run& run) {
  if (!run.audio) return;
  const WavClassification kind = classifyFile(run.files, run.wavName());
  if (kind.kind != WavKind::convert) return;
  run.console.printFormatted(formats::converting, {kind.text});
  ConvertingSourceResult converted = run.audio->openRecording(run.wavName(), {});
  if (!converted.source) {
    run.console.printFormatted(formats::cannotConvert, {run.fileStem, converted.error.text});
    closeRun(run, {Msg::nothingToDo});
  }
  run.wavUnit = ByteStream(std::move(converted.source), run.wavName());
}

[[noreturn]] void packingWay(Run& run) {
  convertIfMisread(run);
  WavHeader header;
  if (!readWavHeader(run.wavUnit, header)) closeRun(run, {Msg::tooSmall, Msg::nothingToDo});

  run.console.printMessage(Msg::singleBlank);
  ConsoleSurveyEvents events(run.console, run.fileStem);
  SurveyReport report;
  const SurveyOutcome outcome =
      surveySource(run.wavUnit, events, run.twiddles, run.kernels, report);
  run.sampleCount = report.sampleCount;
  printSurveyReport(run.console, outcome, report);
  switch (outcome) {
    case SurveyOutcome::packable:
      packDriver(run, report.band);
    case SurveyOutcome::tooSmall:
      closeRun(run, {Msg::tooSmall, Msg::nothingToDo});
    case SurveyOutcome::tooLarge:
      closeRun(run, {Msg::tooLarge, Msg::nothingToDo});
    case SurveyOutcome::noSignal:
      closeRun(run, {Msg::noSignal, Msg::nothingToDo});
    case SurveyOutcome::strongSignalOutside:
      closeRun(run, {Msg::strongSignalOutside, Msg::canNotCompress, Msg::nothingToDo});
    case SurveyOutcome::bandwidthTooLarge:
      closeRun(run, {Msg::bandwidthTooLarge, Msg::nothingToDo});
  }
  closeRun(run, {Msg::nothingToDo});
}

[[noreturn]] void runSteps(Run& run) {
  Console& console = run.console;
  showBanner(console);
  std::string typedName = readFileName(console);

  std::int32_t stemLength = findStemLength(typedName);
  if (stemLength == 0) {
    console.printMessage(Msg::illegalFileName);
    stopProgram(console);
  }
  run.fileStem = makeFileStem(typedName, stemLength);

  run.wavOpenFlag = notOpen;
  run.packedOpenFlag = notOpen;
  run.sampleCount = 0;
  console.printMessage(Msg::singleBlank);

  probe(run, run.wavName(), run.wavUnit, run.wavOpenFlag);
  probe(run, run.packedName(), run.packedUnit, run.packedOpenFlag);

  if (run.wavOpenFlag == openedByProbe && run.packedOpenFlag == openedByProbe) {
    closeRun(run, {Msg::alreadyPresent, Msg::nothingToDo});
  }
  if (run.wavOpenFlag == notOpen) unpackDriver(run);
  packingWay(run);
}

}  // namespace

int runProgram(std::istream& in, std::ostream& out, std::ostream& err, FileSystem& files,
               const Kernels& kernels, AudioAccess* audio) {
  Console console(in, out);
  Run run(console, files, kernels, audio);
  try {
    runSteps(run);
  } catch (const ProgramStop& stop) {
    return stop.exitStatus;
  } catch (const IoLayerFailure& failure) {
    console.endPendingLine();
    // What was written so far stays on disk, buffered bytes included.
    run.wavUnit.close();
    run.packedUnit.close();
    err << "quillo: " << failure.report << '\n';
    err.flush();
    return 1;
  }
  return 0;
}

}  // namespace quillo
