#include "cli/survey_step.h"

#include <algorithm>
#include <limits>
#include <ostream>

#include "analysis/wav_source.h"
#include "cli/cli_messages.h"
#include "cli/signal_texts.h"
#include "cli/isolated_drawing.h"
#include "cli/shown_text.h"
#include "format/sampling.h"
#include "io/processor_count.h"

namespace quillo::cli {

namespace {

// Why the survey would not let a recording be packed, as one phrase.
std::string refusalText(SurveyOutcome outcome, const SurveyReport& report) {
  switch (outcome) {
    case SurveyOutcome::tooSmall:
      return say(Say::tooShort, {report.sampleCount, fftLength});
    case SurveyOutcome::tooLarge:
      return say(Say::tooLong, {std::numeric_limits<std::int32_t>::max()});
    case SurveyOutcome::noSignal:
      return say(Say::noSignal);
    case SurveyOutcome::strongSignalOutside:
      return say(Say::strongOutside, {surveyHz(report.crossingBin), surveyHz(report.band.passbandLowBin),
                                      surveyHz(report.band.passbandHighBin)});
    case SurveyOutcome::bandwidthTooLarge:
      return say(Say::tooWide, {report.band.bandwidthPercent});
    case SurveyOutcome::packable:
      break;
  }
  return "";
}

}  // namespace

void ProgressLine::progress(std::int32_t sampleCount) {
  if (!shown_) return;
  std::string text = secondsText(sampleCount);
  if (expected_ > 0 && sampleCount > 0 && sampleCount <= expected_) {
    const auto percent = static_cast<std::int64_t>(sampleCount) * 100 / expected_;
    // With the whole known, a line a percent is enough: a long recording's survey
    // would otherwise redraw it tens of thousands of times.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double left = elapsed * static_cast<double>(expected_ - sampleCount) / sampleCount;
    text = say(Say::progressOf, {text, secondsText(expected_), percent, durationText(left)});
  }
  // A line is drawn only when what it says has changed.
  if (text == last_) return;
  last_ = text;
  err_ << say(Say::progress, {shownText(name_), text}) << std::flush;
  drawn_ = true;
}

void WritingLine::wrote(std::int64_t bytes) {
  if (!shown_ || expected_ <= 0) return;
  bytes = std::min(bytes, expected_);  // a footer may follow what was expected
  const std::int64_t percent = bytes * 100 / expected_;
  if (percent == lastPercent_) return;  // a line a percent
  lastPercent_ = percent;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double left = elapsed * static_cast<double>(expected_ - bytes) / static_cast<double>(bytes);
  std::string text = say(Say::writingProgress, {shownText(name_), percent, durationText(left)});
  if (text == last_) return;
  last_ = text;
  err_ << text << std::flush;
  drawn_ = true;
}

void WritingLine::clear() {
  if (drawn_) err_ << sayText(Say::wipe) << std::flush;
  drawn_ = false;
}

std::int64_t expectedSamples(std::int64_t fileSize, const std::optional<Conversion>& conversion) {
  if (fileSize <= 0) return 0;
  if (!conversion) return std::max<std::int64_t>(fileSize - wavHeaderSize, 0);
  const AudioFormat& f = conversion->source;
  const bool plain = f.encoding == SampleEncoding::integer || f.encoding == SampleEncoding::floating;
  if (!plain || f.bitsPerSample <= 0 || f.channels <= 0 || f.sampleRate <= 0) return 0;
  const std::int64_t frameBytes = std::int64_t{f.channels} * ((f.bitsPerSample + 7) / 8);
  // The header is small against the samples; it is not told apart here.
  const std::int64_t frames = fileSize / frameBytes;
  if (frames > std::numeric_limits<std::int64_t>::max() / sampleRateHz) return 0;
  return frames * sampleRateHz / f.sampleRate;
}

void ProgressLine::blockPowers(const float* power) {
  if (picture_) picture_->waterfall.addBlock(power);
}

void ProgressLine::clear() {
  if (drawn_) err_ << sayText(Say::wipe) << std::flush;
  drawn_ = false;
}

Surveyed survey(ByteStream& source, SurveyEvents& events, const TwiddleTable& twiddles,
                const Kernels& kernels, std::int32_t jobs) {
  return surveyRecording(source, events, twiddles, kernels, jobs);
}

std::int32_t surveyJobs(const Invocation& inv) {
  if (inv.jobs != 0) return inv.jobs;
  return std::min(availableProcessors(), maxJobs);
}

Verdict judge(const Surveyed& s) {
  Verdict v;
  const SurveyResult& band = s.report.band;
  if (!s.headerRead) {
    v.refusal = say(Say::noHeader, {wavHeaderSize});
  } else if (s.outcome != SurveyOutcome::packable) {
    // Said as a ham needs it where the spectra were made; else the plain reason.
    if (s.spectraMade()) v.refusal = honestRefusal(s.outcome, s.report, findSignals(s.report));
    if (v.refusal.empty()) v.refusal = refusalText(s.outcome, s.report);
  } else {
    v.plan = planPacking(band.passbandLowBin, band.passbandHighBin);
    v.packable = !v.plan.refused;
    if (!v.packable) {
      v.refusal = say(Say::aboveLimit, {surveyHz(band.passbandLowBin), surveyHz(band.passbandHighBin)});
    }
  }
  return v;
}

std::int32_t storedFactor(const PackPlan& plan) { return plan.narrowBand ? plan.packFactor : 2; }

std::string planText(const PackPlan& plan) {
  // The survey's plan: its centre bin is the middle of the passband, whose true frequency
  // is one bin below the carrier the packer mixes with.
  return planPhrase(plan.narrowBand, surveyHz(plan.centerBin), storedFactor(plan));
}

void describe(SurveyPicture& picture, const std::string& name, const Surveyed& s,
              const Verdict& v) {
  const SurveyReport& r = s.report;
  picture.fileName = name;
  picture.lengthSeconds = static_cast<double>(r.sampleCount) / sampleRateHz;
  if (v.packable) {
    picture.decision = say(v.plan.narrowBand ? Say::pictureNarrow : Say::pictureWide);
    picture.packFactor = storedFactor(v.plan);
  } else {
    picture.decision = say(Say::pictureRefused, {v.refusal});
  }
  if (!s.spectraMade()) return;
  for (std::int32_t bin = 1; bin <= surveyBins; ++bin) {
    const auto at = static_cast<std::size_t>(bin);
    picture.powerSum[at - 1] = r.powerSum[at];
    picture.powerPeak[at - 1] = r.powerPeak[at];
  }
  picture.strongestSum = r.sumMax;
  picture.strongestPeak = r.peakMax;
  if (s.outcome == SurveyOutcome::noSignal) return;
  picture.passband = PassbandBins{r.band.passbandLowBin, r.band.passbandHighBin};
  picture.peakBin = r.band.peakBin;
  picture.rmsBin = r.band.rmsBin;
  if (r.crossingBin != 0) picture.crossingBin = r.crossingBin;
}

std::string draw(const SurveyPicture& picture, const std::string& path) {
  // In a child process of its own; the reason names the picture itself.
  return drawIsolated(picture, path);
}

}  // namespace quillo::cli
