#include "pack/signal_findings.h"

#include <algorithm>
#include <cmath>

#include "pack/band_plan.h"

namespace quillo {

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

std::int32_t suggestionBin(const SignalList& signals) {
  if (signals.strongest >= 0) return signals.signals[static_cast<std::size_t>(signals.strongest)].bin;
  return signals.strongestAboveHumBin;
}

std::vector<DroppedSignal> droppedSignals(const SignalList& signals, double lowHz, double highHz,
                                          std::size_t most) {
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
  if (dropped.size() <= most) return dropped;
  std::stable_sort(dropped.begin(), dropped.end(),
                   [](const DroppedSignal& a, const DroppedSignal& b) { return a.levelDb > b.levelDb; });
  dropped.resize(most);
  std::sort(dropped.begin(), dropped.end(), [](const DroppedSignal& a, const DroppedSignal& b) { return a.bin < b.bin; });
  return dropped;
}

double RefusalFinding::levelDb() const { return 10.0 * std::log10(ratio); }

namespace {

void suggest(RefusalFinding& f, const SignalList& signals) {
  f.suggestionBin = suggestionBin(signals);
  f.suggested = f.suggestionBin != 0 && suggestedBand(f.suggestionBin, f.suggestion);
  if (!f.suggested) f.suggestion = Band{};
}

}  // namespace

RefusalFinding findRefusal(SurveyOutcome outcome, const SurveyReport& report, const SignalList& signals) {
  RefusalFinding f;
  const SurveyResult& b = report.band;
  switch (outcome) {
    case SurveyOutcome::noSignal:
      f.kind = RefusalKind::silent;
      return f;
    case SurveyOutcome::strongSignalOutside: {
      // Hum taken for the passband: the survey's strongest sum lies below humTopHz.
      if (binTrueHz(b.rmsBin) < humTopHz) {
        f.kind = RefusalKind::humStrongest;
        f.bin = b.rmsBin;
        suggest(f, signals);
        return f;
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
      if (worst == 0) return f;
      f.kind = binTrueHz(worst) < humTopHz ? RefusalKind::outsideHum
               : burst                     ? RefusalKind::outsideBurst
                                           : RefusalKind::outsideSignal;
      f.bin = worst;
      f.ratio = worstRatio;
      suggest(f, signals);
      return f;
    }
    case SurveyOutcome::bandwidthTooLarge:
      if (signals.strongest < 0 && signals.rmsSteps < silenceSteps) {
        f.kind = RefusalKind::nearSilence;
        return f;
      }
      f.kind = RefusalKind::tooWide;
      suggest(f, signals);
      return f;
    default:
      return f;
  }
}

}  // namespace quillo
