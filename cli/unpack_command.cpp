#include "cli/unpack_command.h"

#include <algorithm>

#include "cli/cli_messages.h"
#include "cli/opened_input.h"
#include "cli/pending_result.h"
#include "cli/result_target.h"
#include "cli/survey_step.h"
#include "format/packed_format.h"
#include "format/sampling.h"

namespace quillo::cli {

namespace {

// The sample size of a resampled result when only --rate is given.
constexpr std::int32_t defaultResultBits = 16;

// Where a packed file's signal is mixed up to, and how the line says it.
struct Placement {
  std::int32_t centerBin = 0;
  std::string what;     // "narrow band at 710 Hz moved to 1210 Hz, factor 32"
  std::string problem;  // why the shift asked for cannot be made
};

Placement place(const PackedHeader& header, std::int32_t shiftHz) {
  Placement p;
  if (header.packMode != packed::narrowMode) {
    if (shiftHz != 0) p.problem = say(Say::wideShift);
    p.what = planPhrase(false, 0, packedFactor(header));
    return p;
  }
  const std::int64_t fromHz = binHz(header.centerBin);
  const std::int64_t newCenter = header.centerBin + applyShift(shiftHz).steps;
  if (!canCenterAt(newCenter)) {
    p.problem = say(Say::illegalShift, {shiftHz, fromHz, binHz(newCenter)});
    return p;
  }
  p.centerBin = static_cast<std::int32_t>(newCenter);
  p.what = p.centerBin == header.centerBin
               ? planPhrase(true, fromHz, header.packFactor)
               : say(Say::narrowMovedPlan, {fromHz, binHz(p.centerBin), header.packFactor});
  return p;
}

// The sink a decoder's result is written through: resampled and in the sample size asked
// for, with a header of its own. False with `why` set when it cannot be opened.
bool resampleInto(const FileRun& run, PendingResult& result, const std::string& target,
                  std::string& what, std::string& why) {
  SinkOptions options;
  options.sampleRate = run.inv.rate != 0 ? run.inv.rate : sampleRateHz;
  options.bitsPerSample = run.inv.bits != 0 ? run.inv.bits : defaultResultBits;
  // A result for standard output is written into its spool, where the library can seek
  // back to set the sizes in the header.
  ResamplingSinkResult sink = result.toStandardOutput()
                                  ? ResamplingSink::onDescriptor(result.spoolDescriptor(), options)
                                  : run.audio.openSink(result.temporaryName(), options);
  if (!sink.sink) {
    why = say(Say::cannotWriteBecause, {target, sink.error.text});
    return false;
  }
  result.writeThrough(std::move(sink.sink));
  what += say(Say::partSeparator) +
          say(Say::writtenAt, {options.sampleRate, options.bitsPerSample});
  return true;
}

// The size the result will have: the packed file's own, or for a resampled one about
// that of its samples at the rate and width asked for.
std::int64_t expectedSize(const Invocation& inv, const PackedHeader& header) {
  if (inv.rate == 0 && inv.bits == 0) return unpackedFileSize(header);
  const std::int64_t rate = inv.rate != 0 ? inv.rate : sampleRateHz;
  const std::int64_t bytes = (inv.bits != 0 ? inv.bits : defaultResultBits) / 8;
  return std::int64_t{std::max(header.sampleCount, 0)} * rate / sampleRateHz * bytes;
}

// The shift applied in hertz: steps × 125 / 16, which has at most four decimals.
std::string exactHz(std::int64_t steps) {
  std::string text = decimal(static_cast<double>(steps) * 125.0 / 16.0, 4);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

AppliedShift applyShift(std::int32_t shiftHz) {
  AppliedShift a;
  const std::int64_t scaled = std::int64_t{shiftHz} * fftLength;  // in 1/8000 of a step
  const std::int64_t half = sampleRateHz / 2;
  a.steps = (scaled + (scaled < 0 ? -half : half)) / sampleRateHz;
  a.rounded = a.steps * sampleRateHz != scaled;
  const std::int64_t magnitude = a.steps < 0 ? -a.steps : a.steps;
  const std::int64_t hz = (magnitude * sampleRateHz + fftLength - 1) / fftLength;
  a.dialogueHz = a.steps < 0 ? -hz : hz;
  a.hzText = exactHz(a.steps);
  return a;
}

FileReport unpackOne(const FileRun& run, const std::string& name) {
  std::string why;
  const std::string path = openName(run, name, why);
  if (path.empty()) return failed(why);
  const ResultTarget target = resultTarget(run, name, false);
  if (!target.problem.empty()) return failed(target.problem);
  OpenedPacked opened = openPacked(run, name, path);
  if (!opened.problem.empty()) return failed(opened.problem);
  const PackedHeader& header = opened.header;
  Placement placement = place(header, run.inv.shiftHz);
  if (!placement.problem.empty()) return failed(placement.problem);
  std::string notice;
  if (const AppliedShift shift = applyShift(run.inv.shiftHz);
      shift.rounded && header.packMode == packed::narrowMode) {
    notice = say(Say::shiftRounded, {run.inv.shiftHz, shift.hzText});
  }

  const bool resampled = run.inv.rate != 0 || run.inv.bits != 0;
  WritingLine writing(run.err, name, run.terminal.progress, expectedSize(run.inv, header));
  PendingResult result(run.files, target.name, target.mode, run.terminal.outputFd);
  result.watch([&writing](std::int64_t bytes) { writing.wrote(bytes); });
  if (!result.create()) return failed(say(Say::cannotCreate, {target.name, result.lastError()}));
  if (resampled && !resampleInto(run, result, target.name, placement.what, why)) {
    return failed(why);
  }
  ByteStream& wavUnit = result.stream();
  if (!wavUnit.writeNow(header.wavHeader.bytes.data(), header.wavHeader.bytes.size()) ||
      !unpackBody(opened.stream, wavUnit, header, placement.centerBin, run.twiddles, run.kernels)) {
    result.discard();
    return failed(say(Say::cannotWrite, {target.name}));
  }
  writing.clear();
  if (!result.publish(why)) return failed(why);
  std::int64_t size = unpackedFileSize(header);
  if (result.toStandardOutput()) {
    size = result.bytesSent();
  } else {
    run.made.insert(target.name);
    if (resampled) size = run.files.sizeOf(target.name);
  }
  FileReport report = done(say(Say::resultLine, {name, target.name,
                                                 placement.what + say(Say::partSeparator) +
                                                     say(Say::sizeBytes, {size})}));
  report.notice = notice;
  report.bytesIn = run.files.sizeOf(path);
  report.bytesOut = size;
  return report;
}

}  // namespace quillo::cli
