#include "cli/band_step.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "analysis/band_passed_source.h"
#include "analysis/signal_list.h"
#include "cli/cli_messages.h"
#include "cli/pack_command.h"
#include "cli/pending_result.h"
#include "format/footer.h"
#include "cli/signal_texts.h"
#include "cli/survey_step.h"
#include "format/sampling.h"
#include "pack/band_plan.h"

namespace quillo::cli {

namespace {

// A band whose filtered samples stay below twice the rms that the rounding of 8-bit
// samples alone leaves in it (a step's 1/12 spread evenly over 0 ... 4000 Hz) holds
// nothing but that rounding.
double roundingRmsSteps(const Band& band) {
  return std::sqrt((1.0 / 12.0) * (band.highHz - band.lowHz) / (sampleRateHz / 2.0));
}

std::string bandName(const Band& band) { return say(Say::bandName, {band.lowHz, band.highHz}); }

// Why a band's plan refused it.
std::string planRefusal(const Band& band, const BandPlan& plan) {
  if (plan.refusal == BandRefusal::mirrorInBand) {
    return say(Say::bandMirror, {band.lowHz, band.highHz, plan.widestFactor, decimal(plan.imageDb, 0)});
  }
  return say(Say::bandTooWide, {band.lowHz, band.highHz});
}

// What one pass over the recording as it is found, the band's scan made on the way.
struct BandSurveyed {
  Surveyed whole;
  BandScan scan;
  SignalList signals;
  BandPlan plan;
  Band scanBand;
  std::string refusal;  // why it cannot be packed, or empty
};

BandSurveyed surveyBand(const FileRun& run, const std::string& name, OpenedRecording& opened,
                        const BandFilter& filter, SurveyPicture* picture) {
  BandSurveyed b;
  {
    auto device = std::make_unique<BandScanningSource>(opened.stream, filter, run.kernels.bandFilterBlock);
    BandScanningSource* tee = device.get();
    ByteStream teed(std::move(device), name);
    ProgressLine progress(run.err, name, run.terminal.progress, picture);
    b.whole = survey(teed, progress, run.twiddles, run.kernels);
    progress.clear();
    b.scan = tee->scan();
  }
  if (b.whole.spectraMade()) b.signals = findSignals(b.whole.report);
  b.plan = planBandPacking(filter.band);
  b.scanBand = filter.band;
  if (!b.whole.headerRead || !b.whole.spectraMade()) {
    b.refusal = judge(b.whole).refusal;
  } else if (b.plan.plan.refused) {
    b.refusal = planRefusal(filter.band, b.plan);
  } else if (b.scan.rmsSteps() < 2.0 * roundingRmsSteps(filter.band)) {
    b.refusal = say(Say::bandTooWeak, {filter.band.lowHz, filter.band.highHz, decimal(b.scan.rmsSteps(), 2)});
  }
  return b;
}

// The picture of the recording as it is, with the band asked for as its passband.
void describeBand(SurveyPicture& picture, const std::string& name, const BandSurveyed& b) {
  Verdict v;
  v.packable = b.refusal.empty();
  v.plan = b.plan.plan;
  v.refusal = b.refusal;
  describe(picture, name, b.whole, v);
  if (!b.whole.spectraMade() || b.whole.outcome == SurveyOutcome::noSignal) return;
  // The band asked for is the passband drawn: bin n holds the term n - 1.
  const Band& band = b.scanBand;
  auto binOf = [](double hz) {
    return std::clamp(static_cast<std::int32_t>(std::lround(hz / binWidthHz)) + 1, 1, surveyBins);
  };
  picture.passband = PassbandBins{binOf(band.lowHz), binOf(band.highHz)};
  picture.crossingBin.reset();
}

std::string planWords(const PackPlan& plan) {
  return planPhrase(plan.narrowBand, std::llround(plan.centerBin * binWidthHz), storedFactor(plan));
}

}  // namespace

FileReport packBand(const FileRun& run, const std::string& name, const std::string& target,
                    OpenedRecording& opened, const Band& band, PendingResult& result) {
  const BandFilter filter = designBandFilter(band);
  std::unique_ptr<SurveyPicture> picture;
  if (!run.inv.plot.empty()) picture = std::make_unique<SurveyPicture>();
  const BandSurveyed b = surveyBand(run, name, opened, filter, picture.get());
  if (b.whole.readFailed || b.scan.readFailed) return failed(readFailureText(opened, name));
  if (picture) {
    describeBand(*picture, name, b);
    if (std::string why = draw(*picture, run.inv.plot); !why.empty()) return failed(why);
  }
  if (!b.refusal.empty()) return refused(b.refusal);

  // The band-passed recording, read from its start: packed as the band plans it.
  if (!opened.stream.rewind()) return failed(readFailureText(opened, name));
  // The source's size from the open file: a name looked up again may stand for another
  // file by now.
  const std::int64_t sourceSize = opened.stream.deviceSize();
  ByteStream passed(std::make_unique<BandPassedSource>(std::move(opened.stream), filter, b.scan,
                                                       run.kernels.bandFilterBlock),
                    name);
  const std::int32_t count = b.whole.report.sampleCount;
  // The footer records the band kept: the plan's, in whole hertz around it.
  // Standard input has no name nor time of its own to keep.
  const std::string kept = namesStandardInput(name) ? std::string() : name;
  PackedFooter footer = packFooter(run, kept, opened.conversion, b.whole.report.band);
  footer.band = KeptBand{static_cast<std::uint32_t>(std::floor(b.plan.keptLowHz)),
                         static_cast<std::uint32_t>(std::ceil(b.plan.keptHighHz))};
  std::int64_t packedSize = 0;
  FileReport written = writePacked(run, passed, result, target, b.plan.plan, count, footer, packedSize);
  if (written.outcome != FileOutcome::done) return written;
  if (!result.toStandardOutput()) run.made.insert(target);

  std::string what;
  if (opened.conversion) {
    what = say(Say::convertedFrom, {conversionPhrase(*opened.conversion)}) + say(Say::partSeparator);
  }
  what += bandName(band) + say(Say::partSeparator) + planWords(b.plan.plan) + say(Say::partSeparator) +
          say(Say::sizeChange, {sourceSize, packedSize}) +
          droppedAndLevelsText(b.signals, band.lowHz, band.highHz, opened.conversion.has_value());
  FileReport report = done(say(Say::resultLine, {name, target, what}));
  report.bytesIn = sourceSize;
  report.bytesOut = packedSize;
  return report;
}

FileReport infoBand(const FileRun& run, const std::string& name, OpenedRecording& opened,
                    const Band& band, InfoFields& fields, SurveyPicture* picture) {
  const BandFilter filter = designBandFilter(band);
  const BandSurveyed b = surveyBand(run, name, opened, filter, picture);
  if (b.whole.readFailed || b.scan.readFailed) return failed(readFailureText(opened, name));
  if (picture) describeBand(*picture, name, b);
  const SurveyReport& r = b.whole.report;
  fields.add(key::file, name);
  fields.add(key::kind, say(Say::kindRecording));
  if (opened.conversion) {
    const AudioFormat& f = opened.conversion->source;
    fields.add(key::sourceRate, f.sampleRate);
    fields.add(key::sourceBits, std::int64_t{f.bitsPerSample});
    fields.add(key::sourceChannels, std::int64_t{f.channels});
    fields.add(key::converted, *opened.conversion);
  }
  fields.add(key::samples, std::int64_t{r.sampleCount});
  fields.add(key::seconds, Seconds{static_cast<double>(r.sampleCount) / sampleRateHz});
  fields.add(key::bandLowHz, std::int64_t{band.lowHz});
  fields.add(key::bandHighHz, std::int64_t{band.highHz});
  if (b.whole.spectraMade()) {
    fields.add(key::maxStep, std::int64_t{r.maxStep});
    if (b.signals.strongest >= 0) {
      fields.add(key::peakHz, std::llround(binTrueHz(b.signals.signals[static_cast<std::size_t>(b.signals.strongest)].bin)));
    }
    fields.add(key::bandRmsSteps, decimal(b.scan.rmsSteps(), 2));
    fields.add(key::noiseSteps, decimal(b.signals.noiseRmsSteps, 1));
  }
  if (!b.refusal.empty()) {
    fields.add(key::decision, say(Say::decisionRefused));
    fields.add(key::reason, b.refusal);
    return done();
  }
  const PackPlan& plan = b.plan.plan;
  fields.add(key::decision, say(plan.narrowBand ? Say::modeNarrow : Say::modeWide));
  if (plan.narrowBand) fields.add(key::centerHz, std::llround(plan.centerBin * binWidthHz));
  fields.add(key::factor, std::int64_t{storedFactor(plan)});
  // What pack writes: the classic bytes, then the footer it would give them.
  PackedFooter footer = packFooter(run, name, opened.conversion, r.band);
  footer.band = KeptBand{static_cast<std::uint32_t>(std::floor(b.plan.keptLowHz)),
                         static_cast<std::uint32_t>(std::ceil(b.plan.keptHighHz))};
  fields.add(key::packedBytes, packedFileSize(plan, r.sampleCount) +
                                   static_cast<std::int64_t>(encodeFooter(footer).size()));
  const auto dropped = droppedSignals(b.signals, band.lowHz, band.highHz);
  if (!dropped.empty()) fields.add(key::dropped, JsonValue{droppedJson(dropped), droppedText(dropped)});
  return done();
}

}  // namespace quillo::cli
