#include "driver/program.h"

#include <istream>
#include <limits>
#include <optional>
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
// Every other file is read exactly as it is. A stop only when the conversion failed.
std::optional<Stop> convertIfMisread(Run& run) {
  if (!run.audio) return std::nullopt;
  const WavClassification kind = classifyFile(run.files, run.wavName());
  if (kind.kind != WavKind::convert) return std::nullopt;
  run.console.printFormatted(formats::converting, {kind.text});
  OpenedConversion converted = run.audio->openRecording(run.wavName(), {});
  if (!converted.source) {
    run.console.printFormatted(formats::cannotConvert, {run.fileStem, converted.error.text});
    return closeRun(run, {Msg::nothingToDo});
  }
  run.wavUnit = ByteStream(std::move(converted.source), run.wavName());
  return std::nullopt;
}

Stop packingWay(Run& run) {
  if (const std::optional<Stop> stop = convertIfMisread(run)) return *stop;
  WavHeader header;
  if (!readWavHeader(run.wavUnit, header)) return closeRun(run, {Msg::tooSmall, Msg::nothingToDo});

  run.console.printMessage(Msg::singleBlank);
  ConsoleSurveyEvents events(run.console, run.fileStem);
  SurveyReport report;
  const SurveyOutcome outcome =
      surveySource(run.wavUnit, events, run.twiddles, run.kernels, report,
                   std::numeric_limits<std::int32_t>::max(), run.jobs);
  run.sampleCount = report.sampleCount;
  printSurveyReport(run.console, outcome, report);
  switch (outcome) {
    case SurveyOutcome::packable:
      return packDriver(run, report.band);
    case SurveyOutcome::tooSmall:
      return closeRun(run, {Msg::tooSmall, Msg::nothingToDo});
    case SurveyOutcome::tooLarge:
      return closeRun(run, {Msg::tooLarge, Msg::nothingToDo});
    case SurveyOutcome::noSignal:
      return closeRun(run, {Msg::noSignal, Msg::nothingToDo});
    case SurveyOutcome::strongSignalOutside:
      return closeRun(run, {Msg::strongSignalOutside, Msg::canNotCompress, Msg::nothingToDo});
    case SurveyOutcome::bandwidthTooLarge:
      return closeRun(run, {Msg::bandwidthTooLarge, Msg::nothingToDo});
  }
  return closeRun(run, {Msg::nothingToDo});  // no outcome but those
}

Stop runSteps(Run& run) {
  Console& console = run.console;
  showBanner(console);
  std::string typedName = readFileName(console);

  std::int32_t stemLength = findStemLength(typedName);
  if (stemLength == 0) {
    console.printMessage(Msg::illegalFileName);
    return stopProgram(console);
  }
  run.fileStem = makeFileStem(typedName, stemLength);

  run.wavOpenFlag = notOpen;
  run.packedOpenFlag = notOpen;
  run.sampleCount = 0;
  console.printMessage(Msg::singleBlank);

  probe(run, run.wavName(), run.wavUnit, run.wavOpenFlag);
  probe(run, run.packedName(), run.packedUnit, run.packedOpenFlag);

  if (run.wavOpenFlag == openedByProbe && run.packedOpenFlag == openedByProbe) {
    return closeRun(run, {Msg::alreadyPresent, Msg::nothingToDo});
  }
  if (run.wavOpenFlag == notOpen) return unpackDriver(run);
  return packingWay(run);
}

// A request made without a status check failed somewhere in the run: the pending line
// ended, both files closed with what was written so far (buffered bytes included), the
// report on `err`, exit status 1.
int reportIoFailure(Run& run, std::ostream& err, const IoLayerFailure& failure) {
  run.console.endPendingLine();
  run.wavUnit.close();
  run.packedUnit.close();
  err << "quillo: " << failure.report << '\n';
  err.flush();
  return 1;
}

}  // namespace

int runProgram(std::istream& in, std::ostream& out, std::ostream& err, FileSystem& files,
               const Kernels& kernels, AudioAccess* audio, std::int32_t jobs) {
  Console console(in, out);
  Run run(console, files, kernels, audio);
  run.jobs = jobs;
  // The one place a failed unchecked request is caught: it can happen in any step, and
  // none of them can go on after it.
  try {
    return runSteps(run).exitStatus;
  } catch (const IoLayerFailure& failure) {
    return reportIoFailure(run, err, failure);
  }
}

}  // namespace quillo
