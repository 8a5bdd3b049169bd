#include "cli/pack_command.h"

#include <memory>

#include "cli/cli_messages.h"
#include "cli/opened_input.h"
#include "cli/pending_result.h"
#include "cli/result_target.h"
#include "cli/survey_step.h"

namespace quillo::cli {

namespace {

// The line of a packed file: what was packed, how, and the sizes before and after.
std::string packedLine(const std::string& name, const std::string& target,
                       const OpenedRecording& opened, const PackPlan& plan,
                       std::int64_t sourceSize, std::int64_t packedSize) {
  std::string what;
  if (opened.conversion) {
    what = say(Say::convertedFrom, {conversionPhrase(*opened.conversion)}) +
           say(Say::partSeparator);
  }
  what += planText(plan) + say(Say::partSeparator) + say(Say::sizeChange, {sourceSize, packedSize});
  return say(Say::resultLine, {name, target, what});
}

// Writes the packed file of a surveyed recording, and gives it its name.
FileReport writePacked(const FileRun& run, ByteStream& source, PendingResult& result,
                       const std::string& target, const PackPlan& plan, std::int32_t sampleCount) {
  PackEvents quiet;
  const PackStatus status =
      writePackedFile(source, result.stream(), plan, sampleCount, run.twiddles, run.kernels, quiet);
  if (status != PackStatus::complete) {
    result.discard();
    return failed(say(Say::cannotWrite, {target}));
  }
  std::string why;
  if (!result.publish(why)) return failed(why);
  return done();
}

}  // namespace

FileReport packOne(const FileRun& run, const std::string& name) {
  std::string why;
  const std::string path = openName(run, name, why);
  if (path.empty()) return failed(why);
  if (!run.inv.raw && isPackedFile(run, name, path)) return failed(say(Say::alreadyPacked));
  const ResultTarget target = resultTarget(run, name, true);
  if (!target.problem.empty()) return failed(target.problem);
  OpenedRecording opened = openRecording(run, name, path);
  if (!opened.problem.empty()) return failed(opened.problem);
  // Made before the survey, so that a folder that cannot be written is told at once.
  WritingLine writing(run.err, name, run.terminal.progress, 0);
  PendingResult result(run.files, target.name, target.mode, run.terminal.outputFd);
  result.watch([&writing](std::int64_t bytes) { writing.wrote(bytes); });
  if (!result.create()) return failed(say(Say::cannotCreate, {target.name, result.lastError()}));

  // The picture comes from this one survey: the source is not read again for it.
  std::unique_ptr<SurveyPicture> picture;
  if (!run.inv.plot.empty()) picture = std::make_unique<SurveyPicture>();
  ProgressLine progress(run.err, name, run.terminal.progress, picture.get());
  progress.expect(expectedSamples(run.files.sizeOf(path), opened.conversion));
  const Surveyed s = survey(opened.stream, progress, run.twiddles, run.kernels);
  progress.clear();
  if (s.readFailed) return failed(say(Say::readError, {name}));
  const Verdict verdict = judge(s);
  if (picture) {
    describe(*picture, name, s, verdict);
    if (std::string drawn = draw(*picture, run.inv.plot); !drawn.empty()) return failed(drawn);
  }
  if (!verdict.packable) return refused(verdict.refusal);

  const std::int32_t count = s.report.sampleCount;
  writing.expect(packedFileSize(verdict.plan, count));
  FileReport written = writePacked(run, opened.stream, result, target.name, verdict.plan, count);
  writing.clear();
  if (written.outcome != FileOutcome::done) return written;
  if (!result.toStandardOutput()) run.made.insert(target.name);
  FileReport report = done(packedLine(name, target.name, opened, verdict.plan,
                                     run.files.sizeOf(path), packedFileSize(verdict.plan, count)));
  report.bytesIn = run.files.sizeOf(path);
  report.bytesOut = packedFileSize(verdict.plan, count);
  return report;
}

}  // namespace quillo::cli
