#include "cli/unpack_command.h"

#include <algorithm>

#include "cli/cli_messages.h"
#include "cli/opened_input.h"
#include "cli/pending_result.h"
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
  const std::int64_t newCenter = shiftedCenterBin(header.centerBin, shiftHz);
  if (!canCenterAt(newCenter)) {
    p.problem = say(Say::illegalShift,
                    {shiftHz, fromHz, binHz(newCenter), binHz(shiftedCenterLimit) - 1});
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
bool resampleInto(const FileRun& run, PendingResult& result, const PackedHeader& header,
                  const std::string& target, std::string& what, std::string& why) {
  SinkOptions options;
  options.sampleRate = run.inv.rate != 0 ? run.inv.rate : sampleRateHz;
  options.bitsPerSample = run.inv.bits != 0 ? run.inv.bits : defaultResultBits;
  // The samples the body rebuilds: a result beyond 4 GiB is written as RF64.
  options.inputSamples = std::max(header.sampleCount, 0);
  OpenedSink sink = run.audio.openSink(result.file(), options);
  if (!sink.sink) {
    why = say(Say::cannotWriteBecause, {target, sink.error.text});
    return false;
  }
  result.writeThrough(std::move(sink.sink));
  what += say(Say::partSeparator) +
          say(Say::writtenAt, {options.sampleRate, options.bitsPerSample});
  return true;
}

// The fewest bytes a valid header's file must hold for its body to be read whole: the
// narrow band's pairs (one per block begun), or the wide band's three bytes and turns.
std::int64_t leastPackedSize(const PackedHeader& header) {
  const std::int64_t count = std::max(header.sampleCount, 0);
  if (header.packMode == packed::narrowMode) {
    return packed::narrowBodyOffset + 2 * (count / header.packFactor + 1);
  }
  const std::int64_t turns = count > 6 ? (count - 5) / 2 : 1;
  return packed::wideBodyOffset + 3 + turns;
}

}  // namespace

FileReport unpackOne(const FileRun& run, const std::string& name) {
  const std::string target = run.inv.output.empty() ? resultName(name, say(Say::unpackedExtension)) : run.inv.output;
  if (run.files.exists(target)) return failed(say(Say::alreadyExists, {target}));
  OpenedPacked opened = openPacked(run, name);
  if (!opened.problem.empty()) return failed(opened.problem);
  const PackedHeader& header = opened.header;
  Placement placement = place(header, run.inv.shiftHz);
  if (!placement.problem.empty()) return failed(placement.problem);
  // A body shorter than its header calls for would end in this failure part way, after
  // up to gigabytes of result; it is said before a byte is written.
  if (const std::int64_t have = opened.stream.deviceSize();
      have >= 0 && have < leastPackedSize(header)) {
    return failed(say(Say::endOfFile, {name}));
  }

  PendingResult result(run.files, target);
  if (!result.create()) return failed(say(Say::cannotCreate, {target, run.files.lastError()}));
  const bool resampled = run.inv.rate != 0 || run.inv.bits != 0;
  std::string why;
  if (resampled && !resampleInto(run, result, header, target, placement.what, why)) return failed(why);
  ByteStream& wavUnit = result.stream();
  if (!wavUnit.writeNow(header.wavHeader.bytes.data(), header.wavHeader.bytes.size()) ||
      !unpackBody(opened.stream, wavUnit, header, placement.centerBin, run.twiddles, run.kernels)) {
    result.discard();
    return failed(say(Say::cannotWrite, {target}));
  }
  if (!result.publish(why)) return failed(why);
  const std::int64_t size = resampled ? result.size() : unpackedFileSize(header);
  return done(say(Say::resultLine, {name, target, placement.what + say(Say::partSeparator) +
                                                      say(Say::sizeBytes, {size})}));
}

}  // namespace quillo::cli
