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
#include "pack/band_survey.h"

namespace quillo::cli {

namespace {

std::string bandName(const Band& band) { return say(Say::bandName, {band.lowHz, band.highHz}); }

// Why a band cannot be packed, or empty.
std::string bandRefusal(const BandSurvey& b) {
  const Band& band = b.band;
  switch (b.verdict) {
    case BandVerdict::packable:
      return "";
    case BandVerdict::surveyRefused:
      return judge(b.whole).refusal;
    case BandVerdict::mirrorInBand:
      return say(Say::bandMirror, {band.lowHz, band.highHz, b.plan.widestFactor, decimal(b.plan.imageDb, 0)});
    case BandVerdict::tooWide:
      return say(Say::bandTooWide, {band.lowHz, band.highHz});
    case BandVerdict::tooWeak:
      return say(Say::bandTooWeak, {band.lowHz, band.highHz, decimal(b.scan.rmsSteps(), 2)});
  }
  return "";
}

// What one pass over the recording as it is found, and why it cannot be packed.
struct BandSurveyed : BandSurvey {
  std::string refusal;  // why it cannot be packed, or empty
};

BandSurveyed surveyForBand(const FileRun& run, const std::string& name, OpenedRecording& opened,
                        const BandFilter& filter, SurveyPicture* picture) {
  BandSurveyed b;
  {
    ProgressLine progress(run.err, name, run.terminal.progress, picture);
    static_cast<BandSurvey&>(b) = quillo::surveyBand(opened.stream, filter, progress, run.twiddles, run.kernels);
    progress.clear();
  }
  b.refusal = bandRefusal(b);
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
  const Band& band = b.band;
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
  const BandSurveyed b = surveyForBand(run, name, opened, filter, picture.get());
  if (b.readFailed()) return failed(readFailureText(opened, name));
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
  ByteStream passed(bandPassed(std::move(opened.stream), filter, b, run.kernels.bandFilterBlock), name);
  const std::int32_t count = b.whole.report.sampleCount;
  // The footer records the band kept: the plan's, in whole hertz around it.
  // Standard input has no name nor time of its own to keep.
  const std::string kept = namesStandardInput(name) ? std::string() : name;
  PackedFooter footer = packFooter(run, kept, opened.conversion, b.whole.report.band);
  footer.band = keptBandOf(b.plan);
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
  const BandSurveyed b = surveyForBand(run, name, opened, filter, picture);
  if (b.readFailed()) return failed(readFailureText(opened, name));
  if (picture) describeBand(*picture, name, b);
  const SurveyReport& r = b.whole.report;
  addRecordingFields(fields, name, opened.conversion, r.sampleCount);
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
  footer.band = keptBandOf(b.plan);
  fields.add(key::packedBytes, packedFileSize(plan, r.sampleCount) +
                                   static_cast<std::int64_t>(encodeFooter(footer).size()));
  const auto dropped = droppedSignals(b.signals, band.lowHz, band.highHz);
  if (!dropped.empty()) fields.add(key::dropped, JsonValue{droppedJson(dropped), droppedText(dropped)});
  return done();
}

}  // namespace quillo::cli
