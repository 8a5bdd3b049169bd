#include "cli/unpack_command.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "analysis/band_limiting_sink.h"

#include "audio/source_description.h"
#include "cli/cli_messages.h"
#include "cli/signal_texts.h"
#include "cli/opened_input.h"
#include "cli/packed_check.h"
#include "cli/pending_result.h"
#include "cli/result_target.h"
#include "cli/survey_step.h"
#include "io/io_failure.h"
#include "format/packed_format.h"
#include "format/sampling.h"
#include "pack/band_plan.h"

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
  const std::int64_t fromHz = carrierHz(header.centerBin);
  const std::int64_t newCenter = header.centerBin + applyShift(shiftHz).steps;
  if (!canCenterAt(newCenter)) {
    p.problem = say(Say::illegalShift, {shiftHz, fromHz, carrierHz(newCenter)});
    return p;
  }
  p.centerBin = static_cast<std::int32_t>(newCenter);
  p.what = p.centerBin == header.centerBin
               ? planPhrase(true, fromHz, header.packFactor)
               : say(Say::narrowMovedPlan, {fromHz, carrierHz(p.centerBin), header.packFactor});
  return p;
}

// What the result is written as: the exact restoration (no sink), or resampled to a
// format of its own, the source's where the footer knows it was converted, and --rate and
// --bits choosing either part of it.
struct ResultChoice {
  bool resampled = false;
  bool asSource = false;  // the source's own format, nothing asked for
  SinkOptions options;
};

ResultChoice chooseResult(const Invocation& inv, const PackedFooter* footer) {
  ResultChoice choice;
  if (inv.exact) return choice;
  const bool converted = footer && footer->source && footer->source->converted;
  if (!converted && inv.rate == 0 && inv.bits == 0) return choice;
  choice.resampled = true;
  choice.asSource = converted && inv.rate == 0 && inv.bits == 0;
  if (converted) {
    choice.options = defaultResultFormat(*footer->source);
  } else {
    choice.options.sampleRate = sampleRateHz;
    choice.options.bitsPerSample = defaultResultBits;
  }
  if (inv.rate != 0) choice.options.sampleRate = inv.rate;
  if (inv.bits != 0) {
    choice.options.bitsPerSample = inv.bits;
    choice.options.floating = false;
  }
  return choice;
}

// The size the result will have: the packed file's own, or for a resampled one about
// that of its samples at the rate and width chosen.
std::int64_t expectedSize(const ResultChoice& choice, const PackedHeader& header) {
  if (!choice.resampled) return unpackedFileSize(header);
  const std::int64_t bytes = choice.options.bitsPerSample / 8;
  return std::int64_t{std::max(header.sampleCount, 0)} * choice.options.sampleRate /
         sampleRateHz * bytes;
}

// The sink a decoder's result is written through, with a header of its own. False with
// `why` set when it cannot be opened.
bool resampleInto(const FileRun& run, PendingResult& result, const PackedHeader& header,
                  std::int32_t centerBin, const std::string& target, const ResultChoice& choice,
                  std::string& what, std::string& why) {
  SinkOptions options = choice.options;
  // The samples the body rebuilds: a result beyond 4 GiB is written as RF64.
  options.inputSamples = std::max(header.sampleCount, 0);
  // A result for standard output is written into its spool, where the library can seek
  // back to set the sizes in the header.
  OpenedSink sink = result.toStandardOutput()
                        ? run.audio.openSinkOnDescriptor(result.spoolDescriptor(), options)
                        : run.audio.openSink(result.file(), options);
  if (!sink.sink) {
    why = say(Say::cannotWriteBecause, {target, sink.error.text});
    return false;
  }
  // Band-limited to the band the file keeps, where the signal was mixed to: the copies of
  // a narrow band 8000 / factor Hz away and a wide band's mirror do not reach a decoder.
  // The narrow-band unpacker's delay of two pair steps is taken out on the way.
  const bool narrow = header.packMode == packed::narrowMode;
  double low = 0.0, high = 0.0;
  keptBand(narrow, centerBin, header.packFactor, low, high);
  const Band kept{static_cast<std::int32_t>(std::floor(low)), static_cast<std::int32_t>(std::ceil(high))};
  if (checkBand(kept) == BandCheck::valid) {
    const std::int32_t advance = narrow ? 2 * header.packFactor : 0;
    result.writeThrough(std::make_unique<BandLimitingSink>(std::move(sink.sink), designBandFilter(kept),
                                                           advance, run.kernels.bandFilterBlock));
  } else {
    result.writeThrough(std::move(sink.sink));
  }
  what += say(Say::partSeparator) +
          say(choice.asSource ? Say::writtenAsSource : Say::writtenAt,
              {options.sampleRate, options.bitsPerSample});
  if (options.floating) what += say(Say::floatWord);
  return true;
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
  // The whole file is checked before anything is written.
  const CheckedPacked checked = checkPacked(run, name, path);
  if (!checked.problem.empty()) return failed(checked.problem);
  const IntegrityReport& report = checked.report;
  const bool damaged = isDamaged(report);
  if (damaged && !run.inv.salvage) return failed(say(Say::damagedRefused, {checkPhrase(report)}));
  // The classic part alone is read: a truncated body ends where the footer begins.
  auto device = run.files.openExisting(path);
  if (!device) return failed(say(Say::cannotOpen, {run.files.lastError()}));
  ByteStream packedUnit(std::make_unique<LimitedDevice>(std::move(device), report.dataEnd), name);
  if (readPackedHeader(packedUnit, opened.header) != HeaderStage::complete) {
    // A classic part that ends inside its header has nothing to rebuild.
    return failed(checkPhrase(report));
  }
  const PackedFooter* footer = usableFooter(report);
  const ResultChoice choice = chooseResult(run.inv, footer);

  WritingLine writing(run.err, name, run.terminal.progress, expectedSize(choice, header));
  PendingResult result(run.files, target.name, target.mode, run.terminal.outputFd);
  result.watch([&writing](std::int64_t bytes) { writing.wrote(bytes); });
  if (!result.create()) return failed(say(Say::cannotCreate, {target.name, result.lastError()}));
  if (choice.resampled &&
      !resampleInto(run, result, header, placement.centerBin, target.name, choice, placement.what,
                    why)) {
    return failed(why);
  }
  ByteStream& wavUnit = result.stream();
  bool written = wavUnit.writeNow(header.wavHeader.bytes.data(), header.wavHeader.bytes.size());
  try {
    written = written &&
              unpackBody(packedUnit, wavUnit, header, placement.centerBin, run.twiddles, run.kernels);
  } catch (const IoLayerFailure&) {
    // Only a salvage goes on past the end of what is there, with what it rebuilt.
    if (!damaged || packedUnit.readFailed()) throw;
    written = wavUnit.flush();
  }
  if (!written) {
    result.discard();
    return failed(say(Say::cannotWrite, {target.name}));
  }
  writing.clear();
  // The result carries the source's time, as the footer has it.
  if (footer && footer->sourceTime && !result.toStandardOutput()) {
    result.giveModificationTime(footer->sourceTime->seconds, footer->sourceTime->nanoseconds);
  }
  if (!result.publish(why)) return failed(why);
  if (!result.toStandardOutput()) run.made.insert(target.name);
  if (damaged) {
    const std::int64_t count = std::max(header.sampleCount, 0);
    return salvaged(say(Say::salvagedLine, {target.name, report.readableSamples, count,
                                            secondsText(report.readableSamples), secondsText(count),
                                            damageWord(report)}));
  }
  const std::int64_t size =
      choice.resampled || result.toStandardOutput() ? result.size() : unpackedFileSize(header);
  FileReport doneReport = done(say(Say::resultLine, {name, target.name,
                                                placement.what + say(Say::partSeparator) +
                                                    say(Say::sizeBytes, {size})}));
  doneReport.notice = notice;
  doneReport.bytesIn = run.files.sizeOf(path);
  doneReport.bytesOut = size;
  return doneReport;
}

}  // namespace quillo::cli
