#include "cli/pack_command.h"

#include <memory>

#include "cli/cli_messages.h"
#include "cli/opened_input.h"
#include "cli/pending_result.h"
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
FileReport writePacked(const FileRun& run, ByteStream& source, const std::string& target,
                       const PackPlan& plan, std::int32_t sampleCount) {
  PendingResult result(run.files, target);
  if (!result.create()) return failed(say(Say::cannotCreate, {target, run.files.lastError()}));
  PackEvents quiet;
  const PackStatus status =
      writePackedFile(source, result.stream(), plan, sampleCount, run.twiddles, run.kernels, quiet,
                      surveyJobs(run.inv));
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
  const std::string target = run.inv.output.empty() ? resultName(name, say(Say::packedExtension)) : run.inv.output;
  if (run.files.exists(target)) return failed(say(Say::alreadyExists, {target}));
  OpenedRecording opened = openRecording(run, name);
  if (!opened.problem.empty()) return failed(opened.problem);

  // The picture comes from this one survey: the source is not read again for it.
  std::unique_ptr<SurveyPicture> picture;
  if (!run.inv.plot.empty()) picture = std::make_unique<SurveyPicture>();
  ProgressLine progress(run.err, name, run.terminal.progress, picture.get());
  const Surveyed s = survey(opened.stream, progress, run.twiddles, run.kernels, surveyJobs(run.inv));
  progress.clear();
  if (s.readFailed) return failed(readFailureText(opened, name));
  const Verdict verdict = judge(s);
  if (picture) {
    describe(*picture, name, s, verdict);
    if (std::string why = draw(*picture, run.inv.plot); !why.empty()) return failed(why);
  }
  if (!verdict.packable) return refused(verdict.refusal);

  const std::int32_t count = s.report.sampleCount;
  FileReport written = writePacked(run, opened.stream, target, verdict.plan, count);
  if (written.outcome != FileOutcome::done) return written;
  // The source's size from the open file: a name looked up again may stand for another
  // file by now.
  return done(packedLine(name, target, opened, verdict.plan, opened.stream.deviceSize(),
                         packedFileSize(verdict.plan, count)));
}

}  // namespace quillo::cli
