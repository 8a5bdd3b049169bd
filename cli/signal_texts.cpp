#include "cli/signal_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/cli_messages.h"
#include "pack/band_plan.h"

namespace quillo::cli {

namespace {

constexpr std::size_t mostDropped = 6;
// A recording whose rms is below this many steps, with no clear signal, is near silence.
constexpr double silenceSteps = 1.5;

// A level in whole decibels ("-0" is 0).
std::string dbNumber(double db) {
  const std::string s = decimal(db, 0);
  return s == "-0" ? "0" : s;
}

std::int64_t hzOnly(double hz) { return std::llround(hz); }

}  // namespace

std::int64_t surveyHz(std::int32_t bin) { return std::llround(binTrueHz(bin)); }

std::int64_t carrierHz(std::int64_t centerBin) {
  return std::llround(static_cast<double>(centerBin) * binWidthHz);
}

std::string trueHz(double hz) { return say(Say::rate, {hzOnly(hz)}); }

std::string binHzText(std::int32_t bin) { return trueHz(binTrueHz(bin)); }

bool suggestedBand(std::int32_t bin, Band& band) {
  const double hz = binTrueHz(bin);
  for (std::int32_t reach : {90, 45, 20}) {
    const auto low = static_cast<std::int32_t>(std::max(0.0, std::round((hz - reach) / 10.0) * 10.0));
    const auto high = static_cast<std::int32_t>(std::min(4000.0, std::round((hz + reach) / 10.0) * 10.0));
    const Band b{low, high};
    if (checkBand(b) != BandCheck::valid) continue;
    if (planBandPacking(b).plan.refused) continue;
    band = b;
    return true;
  }
  return false;
}

std::string suggestionText(const SignalList& signals) {
  std::int32_t bin = signals.strongestAboveHumBin;
  if (signals.strongest >= 0) bin = signals.signals[static_cast<std::size_t>(signals.strongest)].bin;
  Band band;
  if (bin == 0 || !suggestedBand(bin, band)) return "";
  return say(Say::suggestBand, {band.lowHz, band.highHz, hzOnly(binTrueHz(bin))});
}

std::vector<DroppedSignal> droppedSignals(const SignalList& signals, double lowHz, double highHz) {
  float reference = 0.0f;
  for (const FoundSignal& s : signals.signals) {
    const double hz = binTrueHz(s.bin);
    if (hz >= lowHz && hz <= highHz) reference = std::max(reference, s.power);
  }
  if (reference == 0.0f) {
    for (std::int32_t n = firstSurveyBin; n <= surveyBins; ++n) {
      const double hz = binTrueHz(n);
      if (hz >= lowHz && hz <= highHz) reference = std::max(reference, signals.powerSum[static_cast<std::size_t>(n)]);
    }
  }
  if (reference == 0.0f) {
    for (const FoundSignal& s : signals.signals) reference = std::max(reference, s.power);
  }
  std::vector<DroppedSignal> dropped;
  for (const FoundSignal& s : signals.signals) {
    const double hz = binTrueHz(s.bin);
    if (hz >= lowHz && hz <= highHz) continue;
    const double level = 10.0 * std::log10(static_cast<double>(s.power) / reference);
    if (level < droppedFloorDb) continue;
    dropped.push_back({s.bin, level, s.hum});
  }
  // The strongest few, in the order of their frequencies.
  if (dropped.size() > mostDropped) {
    std::stable_sort(dropped.begin(), dropped.end(),
                     [](const DroppedSignal& a, const DroppedSignal& b) { return a.levelDb > b.levelDb; });
    dropped.resize(mostDropped);
    std::sort(dropped.begin(), dropped.end(),
              [](const DroppedSignal& a, const DroppedSignal& b) { return a.bin < b.bin; });
  }
  return dropped;
}

std::string droppedText(const std::vector<DroppedSignal>& dropped) {
  if (dropped.empty()) return "";
  const auto signals = std::count_if(dropped.begin(), dropped.end(), [](const DroppedSignal& d) { return !d.hum; });
  std::string list;
  bool signalsNamed = false;
  for (const DroppedSignal& d : dropped) {
    if (!list.empty()) list += say(Say::partSeparator);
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
    json += "{\"hz\": " + std::to_string(hzOnly(binTrueHz(dropped[i].bin))) + ", \"db\": " +
            decimal(dropped[i].levelDb, 1) + (dropped[i].hum ? ", \"hum\": true}" : "}");
  }
  return json + "]";
}

std::string droppedAndLevelsText(const SignalList& signals, double lowHz, double highHz, bool converted) {
  std::string part;
  const std::string dropped = droppedText(droppedSignals(signals, lowHz, highHz));
  if (!dropped.empty()) part += say(Say::partSeparator) + dropped;
  const std::string levels = converted ? levelsText(signals) : std::string();
  if (!levels.empty()) part += say(Say::clauseSeparator) + levels;
  return part;
}

std::string levelsText(const SignalList& signals) {
  if (signals.signals.empty() || signals.noiseRmsSteps >= fewLevelsSteps) return "";
  return say(Say::fewLevels, {decimal(signals.noiseRmsSteps, 1)});
}

std::string honestRefusal(SurveyOutcome outcome, const SurveyReport& report, const SignalList& signals) {
  const SurveyResult& b = report.band;
  const std::int64_t low = surveyHz(b.passbandLowBin);
  const std::int64_t high = surveyHz(b.passbandHighBin);
  const std::string suggestion = suggestionText(signals);
  auto withSuggestion = [&](std::string text) {
    return suggestion.empty() ? text : text + say(Say::clauseSeparator) + suggestion;
  };
  switch (outcome) {
    case SurveyOutcome::noSignal:
      return say(Say::silentRecording);
    case SurveyOutcome::strongSignalOutside: {
      // Hum taken for the passband: the survey's strongest sum lies below humTopHz.
      if (binTrueHz(b.rmsBin) < humTopHz) {
        return withSuggestion(say(Say::humStrongest, {surveyHz(b.rmsBin), low, high}));
      }
      // The strongest signal outside the passband (never a bin of it): one the signal list
      // found, else the strongest bin there.
      std::int32_t worst = 0;
      double worstRatio = 0.0;
      bool burst = false;
      auto consider = [&](std::int32_t n) {
        if (n >= b.passbandLowBin && n <= b.passbandHighBin) return;
        const auto at = static_cast<std::size_t>(n);
        const double sum = report.sumMax > 0 ? report.powerSum[at] / report.sumMax : 0.0;
        const double peak = report.peakMax > 0 ? report.powerPeak[at] / report.peakMax : 0.0;
        const double ratio = std::max(sum, peak);
        if (ratio > worstRatio) {
          worstRatio = ratio;
          worst = n;
          burst = peak > sum;
        }
      };
      for (const FoundSignal& s : signals.signals) consider(s.bin);
      if (worst == 0) {
        for (std::int32_t n = firstSurveyBin; n <= surveyBins; ++n) consider(n);
      }
      if (worst == 0) return "";
      const Say entry = binTrueHz(worst) < humTopHz ? Say::outsideHum : burst ? Say::outsideBurst : Say::outsideSignal;
      return withSuggestion(say(entry, {surveyHz(worst), dbNumber(10.0 * std::log10(worstRatio)), low, high}));
    }
    case SurveyOutcome::bandwidthTooLarge:
      if (signals.strongest < 0 && signals.rmsSteps < silenceSteps) {
        return say(Say::nearSilence, {decimal(signals.rmsSteps, 1)});
      }
      return withSuggestion(say(Say::tooWide, {b.bandwidthPercent}));
    default:
      return "";
  }
}

}  // namespace quillo::cli
