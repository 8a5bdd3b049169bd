#include "cli/pack_command.h"

#include <memory>

#include "cli/band_step.h"
#include "cli/cli_messages.h"
#include "cli/signal_texts.h"
#include "pack/band_plan.h"
#include "cli/opened_input.h"
#include "cli/pending_result.h"
#include "cli/result_target.h"
#include "cli/survey_step.h"
#include "audio/source_description.h"
#include "format/crc32.h"
#include "format/footer.h"
#include "format/sampling.h"

namespace quillo::cli {

namespace {

// Hands every byte written on to a stream at once (so that a header field still fails at
// its own write) and keeps the CRC-32 of them all.
class ChecksummingDevice final : public ByteDevice {
 public:
  explicit ChecksummingDevice(ByteStream& target) : target_(target) {}
  std::int64_t readSome(std::uint8_t*, std::size_t) override { return -1; }
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override {
    if (!target_.writeNow(src, size)) return -1;
    crc_ = crc32Update(crc_, src, size);
    return static_cast<std::int64_t>(size);
  }
  bool rewind() override { return false; }
  bool close() override { return true; }  // the target stays open for the footer
  std::uint32_t crc() const { return crc_; }

 private:
  ByteStream& target_;
  std::uint32_t crc_ = 0;
};

}  // namespace

PackedFooter packFooter(const FileRun& run, const std::string& name,
                        const std::optional<Conversion>& conversion, const SurveyResult& band) {
  PackedFooter footer;
  footer.source = conversion ? sourceFormatOf(conversion->source, conversion->channel)
                             : classicSourceFormat();
  // At true frequencies, as the command line shows them.
  footer.band = KeptBand{static_cast<std::uint32_t>(surveyHz(band.passbandLowBin)),
                         static_cast<std::uint32_t>(surveyHz(band.passbandHighBin))};
  const auto slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (isStorableName(base)) footer.sourceName = base;
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  if (run.files.modificationTime(name, seconds, nanoseconds) && nanoseconds < 1000000000u) {
    footer.sourceTime = SourceTime{seconds, nanoseconds};
  }
  return footer;
}

namespace {

// The line of a packed file: what was packed, how, and the sizes before and after.
std::string packedLine(const std::string& name, const std::string& target,
                       const OpenedRecording& opened, const PackPlan& plan,
                       std::int64_t sourceSize, std::int64_t packedSize, const Surveyed& s) {
  std::string what;
  if (opened.conversion) {
    what = say(Say::convertedFrom, {conversionPhrase(*opened.conversion)}) +
           say(Say::partSeparator);
  }
  what += planText(plan) + say(Say::partSeparator) + say(Say::sizeChange, {sourceSize, packedSize});
  // The signals the band kept leaves out, and too few levels, where there are any.
  double low = 0.0, high = 0.0;
  keptBand(plan.narrowBand, plan.centerBin, plan.packFactor, low, high);
  what += droppedAndLevelsText(findSignals(s.report), low, high, opened.conversion.has_value());
  return say(Say::resultLine, {name, target, what});
}

}  // namespace

// Writes the packed file of a surveyed recording, the dialogue's bytes and then the
// footer, and gives it its name; `size` is then the whole file's.
FileReport writePacked(const FileRun& run, ByteStream& source, PendingResult& result,
                       const std::string& target, const PackPlan& plan, std::int32_t sampleCount,
                       PackedFooter footer, std::int64_t& size) {
  PackEvents quiet;
  bool written = false;
  {
    auto checksumming = std::make_unique<ChecksummingDevice>(result.stream());
    ChecksummingDevice& classic = *checksumming;
    ByteStream packedUnit(std::move(checksumming), target);
    const PackStatus status =
        writePackedFile(source, packedUnit, plan, sampleCount, run.twiddles, run.kernels, quiet,
                        surveyJobs(run.inv));
    if (status == PackStatus::complete && packedUnit.flush()) {
      footer.dataCrc = classic.crc();
      const std::vector<std::uint8_t> bytes = encodeFooter(footer);
      written = result.stream().writeNow(bytes.data(), bytes.size());
      size = packedFileSize(plan, sampleCount) + static_cast<std::int64_t>(bytes.size());
    }
  }
  if (!written) {
    result.discard();
    return failed(say(Say::cannotWrite, {target}));
  }
  std::string why;
  if (!result.publish(why)) return failed(why);
  return done();
}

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
  if (run.inv.band) return packBand(run, name, target.name, opened, *run.inv.band, result);

  // The picture comes from this one survey: the source is not read again for it.
  std::unique_ptr<SurveyPicture> picture;
  if (!run.inv.plot.empty()) picture = std::make_unique<SurveyPicture>();
  ProgressLine progress(run.err, name, run.terminal.progress, picture.get());
  progress.expect(expectedSamples(run.files.sizeOf(path), opened.conversion));
  const Surveyed s = survey(opened.stream, progress, run.twiddles, run.kernels, surveyJobs(run.inv));
  progress.clear();
  if (s.readFailed) return failed(readFailureText(opened, name));
  const Verdict verdict = judge(s);
  if (picture) {
    describe(*picture, name, s, verdict);
    if (std::string drawn = draw(*picture, run.inv.plot); !drawn.empty()) return failed(drawn);
  }
  if (!verdict.packable) return refused(verdict.refusal);

  const std::int32_t count = s.report.sampleCount;
  writing.expect(packedFileSize(verdict.plan, count));
  std::int64_t packedSize = 0;
  // Standard input has no name nor time of its own to keep.
  const std::string kept = namesStandardInput(name) ? std::string() : name;
  FileReport written =
      writePacked(run, opened.stream, result, target.name, verdict.plan, count,
                  packFooter(run, kept, opened.conversion, s.report.band), packedSize);
  writing.clear();
  if (written.outcome != FileOutcome::done) return written;
  if (!result.toStandardOutput()) run.made.insert(target.name);
  // The source's size from the open file: a name looked up again may stand for another
  // file by now.
  const std::int64_t sourceSize = opened.stream.deviceSize();
  FileReport report =
      done(packedLine(name, target.name, opened, verdict.plan, sourceSize, packedSize, s));
  report.bytesIn = sourceSize;
  report.bytesOut = packedSize;
  return report;
}

}  // namespace quillo::cli
