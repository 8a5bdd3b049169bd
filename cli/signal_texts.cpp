#include "cli/signal_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pack/band_plan.h"

namespace quillo::cli {

namespace {

constexpr std::size_t mostDropped = 6;
// A recording whose rms is below this many steps, with no clear signal, is near silence.
constexpr double silenceSteps = 1.5;

std::string dbText(double db) {
  char text[16];
  std::snprintf(text, sizeof text, "%.0f dB", db);
  std::string s = text;
  return s == "-0 dB" ? "0 dB" : s;
}

std::string hzOnly(double hz) { return std::to_string(static_cast<long long>(std::llround(hz))); }

}  // namespace

std::int64_t surveyHz(std::int32_t bin) { return std::llround(binTrueHz(bin)); }

std::int64_t carrierHz(std::int64_t centerBin) {
  return std::llround(static_cast<double>(centerBin) * binWidthHz);
}

std::string trueHz(double hz) { return hzOnly(hz) + " Hz"; }

std::string binHzText(std::int32_t bin) { return trueHz(binTrueHz(bin)); }

bool suggestedBand(std::int32_t bin, Band& band) {
  const double hz = binTrueHz(bin);
  for (std::int32_t reach : {90, 45, 20}) {
    const auto low = static_cast<std::int32_t>(std::max(0.0, std::round((hz - reach) / 10.0) * 10.0));
    const auto high = static_cast<std::int32_t>(std::min(4000.0, std::round((hz + reach) / 10.0) * 10.0));
    const Band b{low, high};
    if (!bandProblem(b).empty()) continue;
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
  return "try --band " + std::to_string(band.lowHz) + "-" + std::to_string(band.highHz) +
         " to keep the signal at " + binHzText(bin);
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
  std::string text = "dropped: ";
  bool first = true;
  bool signalsNamed = false;
  for (const DroppedSignal& d : dropped) {
    if (!first) text += ", ";
    first = false;
    if (d.hum) {
      text += "hum at ";
    } else if (!signalsNamed) {
      const bool several = std::count_if(dropped.begin(), dropped.end(), [](const DroppedSignal& x) { return !x.hum; }) > 1;
      text += several ? "signals at " : "a signal at ";
      signalsNamed = true;
    }
    text += binHzText(d.bin) + " (" + dbText(d.levelDb) + ")";
  }
  return text;
}

std::string droppedJson(const std::vector<DroppedSignal>& dropped) {
  std::string json = "[";
  for (std::size_t i = 0; i < dropped.size(); ++i) {
    if (i) json += ", ";
    char level[16];
    std::snprintf(level, sizeof level, "%.1f", dropped[i].levelDb);
    json += "{\"hz\": " + hzOnly(binTrueHz(dropped[i].bin)) + ", \"db\": " + level +
            (dropped[i].hum ? ", \"hum\": true}" : "}");
  }
  return json + "]";
}

std::string droppedAndLevelsText(const SignalList& signals, double lowHz, double highHz, bool converted) {
  std::string part;
  const std::string dropped = droppedText(droppedSignals(signals, lowHz, highHz));
  if (!dropped.empty()) part += ", " + dropped;
  const std::string levels = converted ? levelsText(signals) : std::string();
  if (!levels.empty()) part += "; " + levels;
  return part;
}

std::string levelsText(const SignalList& signals) {
  if (signals.signals.empty() || signals.noiseRmsSteps >= fewLevelsSteps) return "";
  char steps[16];
  std::snprintf(steps, sizeof steps, "%.1f", signals.noiseRmsSteps);
  return std::string("the 8-bit samples leave the noise at ") + steps +
         " steps rms: weak signals drown in the rounding";
}

std::string honestRefusal(SurveyOutcome outcome, const SurveyReport& report, const SignalList& signals) {
  const SurveyResult& b = report.band;
  const std::string passband = "the passband " + hzOnly(binTrueHz(b.passbandLowBin)) + " to " +
                               binHzText(b.passbandHighBin);
  const std::string suggestion = suggestionText(signals);
  auto withSuggestion = [&](std::string text) {
    return suggestion.empty() ? text : text + "; " + suggestion;
  };
  switch (outcome) {
    case SurveyOutcome::noSignal:
      return "too weak to pack: every sample is the same, no signal at all";
    case SurveyOutcome::strongSignalOutside: {
      // Hum taken for the passband: the survey's strongest sum lies below humTopHz.
      if (binTrueHz(b.rmsBin) < humTopHz) {
        return withSuggestion("hum at " + binHzText(b.rmsBin) + " is the strongest signal (" + passband +
                              " holds it), cannot pack");
      }
      // The strongest signal outside the passband (never a bin of it): one the signal list
      // found, else the strongest bin there.
      std::int32_t worst = 0;
      double worstRatio = 0.0;
      bool burst = false;
      auto consider = [&](std::int32_t n) {
        if (n >= b.passbandLowBin && n <= b.passbandHighBin) return;
        const double sum = report.sumMax > 0 ? report.powerSum[static_cast<std::size_t>(n)] / report.sumMax : 0.0;
        const double peak = report.peakMax > 0 ? report.powerPeak[static_cast<std::size_t>(n)] / report.peakMax : 0.0;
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
      const std::string level = dbText(10.0 * std::log10(worstRatio));
      const std::string what = binTrueHz(worst) < humTopHz ? "hum at " : burst ? "a burst at " : "a signal at ";
      std::string text = what + binHzText(worst) + " (" + level + ") stands outside " + passband + ", cannot pack";
      return withSuggestion(text);
    }
    case SurveyOutcome::bandwidthTooLarge:
      if (signals.strongest < 0 && signals.rmsSteps < silenceSteps) {
        char steps[16];
        std::snprintf(steps, sizeof steps, "%.1f", signals.rmsSteps);
        return std::string("too weak to pack: ") + steps + " steps rms, near silence";
      }
      return withSuggestion("bandwidth " + std::to_string(b.bandwidthPercent) + " %, too wide to pack");
    default:
      return "";
  }
}

}  // namespace quillo::cli
