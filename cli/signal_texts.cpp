/*
 * Words what the survey found for report lines and JSON, with bins turned into true frequencies.
 * The findings come from the analysis and pack functions it calls; here a message is picked and
 * its numbers filled in. droppedAndLevelsText joins the dropped signals and the noise warning into
 * the tail of a line, while honestRefusal explains a refused recording. Among the texts an empty
 * string means nothing to say, and it is tested for before a separator is added.
 */
#include "cli/signal_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/cli_messages.h"
#include "pack/band_plan.h"

namespace quillo::cli {

namespace {

constexpr std::size_t mostDropped = 6;

// A level in whole decibels ("-0" is 0).
std::string dbNumber(double db) {
  const std::string s = decimal(db, 0);
  return s == "-0" ? "0" : s;
}

std::int64_t hzOnly(double hz) { return std::llround(hz); }

}  // namespace

// Bin 91 lies at 90 x 7.8125 = 703.125 Hz and gives 703. A half rounds away from zero, so bin 9 at
// 62.5 Hz gives 63.
std::int64_t surveyHz(std::int32_t bin) { return std::llround(binTrueHz(bin)); }

// Nothing is taken off the bin here, unlike in surveyHz: center bin 90 and survey bin 91 both give
// 703 Hz.
std::int64_t carrierHz(std::int64_t centerBin) {
  return std::llround(static_cast<double>(centerBin) * binWidthHz);
}

std::string trueHz(double hz) { return say(Say::rate, {hzOnly(hz)}); }

std::string binHzText(std::int32_t bin) { return trueHz(binTrueHz(bin)); }

std::string suggestionText(const SignalList& signals) {
  const std::int32_t bin = suggestionBin(signals);
  Band band;
  // Bin 0 means there is nothing to suggest; `band` is used only when suggestedBand has accepted
  // the bin.
  if (bin == 0 || !suggestedBand(bin, band)) return "";
  return say(Say::suggestBand, {band.lowHz, band.highHz, hzOnly(binTrueHz(bin))});
}

std::vector<DroppedSignal> droppedSignals(const SignalList& signals, double lowHz, double highHz) {
  return quillo::droppedSignals(signals, lowHz, highHz, mostDropped);
}

std::string droppedText(const std::vector<DroppedSignal>& dropped) {
  if (dropped.empty()) return "";
  // Counted ahead, since the first entry that is not hum must already say whether one signal or
  // several follow.
  const auto signals = std::count_if(dropped.begin(), dropped.end(), [](const DroppedSignal& d) { return !d.hum; });
  std::string list;
  bool signalsNamed = false;
  for (const DroppedSignal& d : dropped) {
    if (!list.empty()) list += say(Say::partSeparator);
    // For hum at 50 Hz and signals at 350 and 1203 Hz, the first takes the hum entry, 350 Hz the
    // plural one and 1203 Hz the short one.
    Say entry = Say::droppedMore;
    if (d.hum) {
      entry = Say::droppedHum;
    } else if (!signalsNamed) {
      entry = signals > 1 ? Say::droppedSignals : Say::droppedSignal;
      signalsNamed = true;
    }
    list += say(entry, {hzOnly(binTrueHz(d.bin)), dbNumber(d.levelDb)});
  }
  return say(Say::droppedList, {list});
}

std::string droppedJson(const std::vector<DroppedSignal>& dropped) {
  std::string json = "[";
  for (std::size_t i = 0; i < dropped.size(); ++i) {
    if (i) json += ", ";
    // Levels keep one decimal here, where the text rounds to whole decibels; the hum key is
    // written only when true.
    json += "{\"hz\": " + std::to_string(hzOnly(binTrueHz(dropped[i].bin))) + ", \"db\": " +
            decimal(dropped[i].levelDb, 1) + (dropped[i].hum ? ", \"hum\": true}" : "}");
  }
  return json + "]";
}

std::string droppedAndLevelsText(const SignalList& signals, double lowHz, double highHz, bool converted) {
  std::string part;
  const std::string dropped = droppedText(droppedSignals(signals, lowHz, highHz));
  // Each part brings its separator in front, so the result goes straight behind a line that
  // already has words.
  if (!dropped.empty()) part += say(Say::partSeparator) + dropped;
  const std::string levels = converted ? levelsText(signals) : std::string();
  if (!levels.empty()) part += say(Say::clauseSeparator) + levels;
  return part;
}

std::string levelsText(const SignalList& signals) {
  // Exactly 2.0 steps is enough to stay quiet; 1.9 brings the warning.
  if (signals.signals.empty() || signals.noiseRmsSteps >= fewLevelsSteps) return "";
  return say(Say::fewLevels, {decimal(signals.noiseRmsSteps, 1)});
}

std::string honestRefusal(SurveyOutcome outcome, const SurveyReport& report, const SignalList& signals) {
  const SurveyResult& b = report.band;
  const std::int64_t low = surveyHz(b.passbandLowBin);
  const std::int64_t high = surveyHz(b.passbandHighBin);
  const RefusalFinding f = findRefusal(outcome, report, signals);
  // Adds the --band advice only when findRefusal came with one; the two silence cases do not pass
  // through here.
  auto withSuggestion = [&](std::string text) {
    if (!f.suggested) return text;
    return text + say(Say::clauseSeparator) +
           say(Say::suggestBand, {f.suggestion.lowHz, f.suggestion.highHz, hzOnly(binTrueHz(f.suggestionBin))});
  };
  switch (f.kind) {
    case RefusalKind::silent:
      return say(Say::silentRecording);
    case RefusalKind::humStrongest:
      return withSuggestion(say(Say::humStrongest, {surveyHz(f.bin), low, high}));
    case RefusalKind::outsideSignal:
    case RefusalKind::outsideHum:
    case RefusalKind::outsideBurst: {
      // The three kinds take the same arguments and differ only in their message.
      const Say entry = f.kind == RefusalKind::outsideHum     ? Say::outsideHum
                        : f.kind == RefusalKind::outsideBurst ? Say::outsideBurst
                                                              : Say::outsideSignal;
      return withSuggestion(say(entry, {surveyHz(f.bin), dbNumber(f.levelDb()), low, high}));
    }
    case RefusalKind::nearSilence:
      return say(Say::nearSilence, {decimal(signals.rmsSteps, 1)});
    case RefusalKind::tooWide:
      return withSuggestion(say(Say::tooWide, {b.bandwidthPercent}));
    case RefusalKind::none:
      break;
  }
  return "";
}

}  // namespace quillo::cli
