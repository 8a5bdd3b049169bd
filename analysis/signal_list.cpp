#include "analysis/signal_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quillo {

SignalList findSignals(const SurveyReport& report) {
  SignalList list;
  if (report.blockCount <= 0) return list;
  list.powerSum = report.powerSum;
  std::vector<float> powers(report.powerSum.begin() + firstSurveyBin, report.powerSum.end());
  std::vector<float> sorted = powers;
  // The lowest tenth: a strong tone's leakage (the blocks have no window) lifts the bins
  // near it far more than those far away. A bin's sum over B blocks of noise is about
  // normal for ten blocks and more, its lowest tenth 1.2816 / sqrt(B) below the mean.
  const std::size_t tenth = sorted.size() / 10;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(tenth), sorted.end());
  const double spread = 1.0 - 1.2816 / std::sqrt(static_cast<double>(report.blockCount));
  list.noiseFloor = static_cast<float>(sorted[tenth] / spread);

  double total = 0.0;
  for (float p : powers) total += p;
  // Over bins 4 ... 512 a block's powers add up to about 1024^2 r^2 / 2, r its rms.
  const double perBlock = static_cast<double>(fftLength) * fftLength / 2.0 * report.blockCount;
  list.rmsSteps = std::sqrt(total / perBlock);
  // The noise's rms from the median bin: a recording's few signals do not move it, and a
  // receiver's passband of noise, however it rolls off at the edges, sets it.
  std::vector<float> middle = powers;
  std::nth_element(middle.begin(), middle.begin() + static_cast<std::ptrdiff_t>(middle.size() / 2), middle.end());
  list.noiseRmsSteps = std::sqrt(static_cast<double>(middle[middle.size() / 2]) * (surveyBins - firstSurveyBin + 1) / perBlock);

  const double threshold = static_cast<double>(list.noiseFloor) * std::pow(10.0, signalAboveNoiseDb / 10.0);
  float strongest = 0.0f;
  float strongestHum = 0.0f;
  for (std::int32_t n = firstSurveyBin; n <= surveyBins; ++n) {
    const float p = report.powerSum[static_cast<std::size_t>(n)];
    if (p <= 0.0f || p < threshold) continue;
    bool largest = true;
    for (std::int32_t m = std::max(firstSurveyBin, n - signalNeighbourBins);
         m <= std::min(surveyBins, n + signalNeighbourBins) && largest; ++m) {
      const float q = report.powerSum[static_cast<std::size_t>(m)];
      // Of equal neighbours the lower bin counts.
      if (q > p || (q == p && m < n)) largest = m == n;
    }
    if (!largest) continue;
    // Clearly above the noise around it as well: the median of the bins within
    // signalLocalBins, its own neighbours left out (a receiver's noise is not flat).
    std::vector<float> around;
    for (std::int32_t m = std::max(firstSurveyBin, n - signalLocalBins);
         m <= std::min(surveyBins, n + signalLocalBins); ++m) {
      if (std::abs(m - n) > signalNeighbourBins) around.push_back(report.powerSum[static_cast<std::size_t>(m)]);
    }
    std::nth_element(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2), around.end());
    if (static_cast<double>(p) < static_cast<double>(around[around.size() / 2]) * std::pow(10.0, signalAboveNoiseDb / 10.0)) continue;
    FoundSignal found;
    found.bin = n;
    found.power = p;
    found.hum = binTrueHz(n) < humTopHz;
    if (!found.hum && p > strongest) {
      strongest = p;
      list.strongest = static_cast<std::int32_t>(list.signals.size());
    }
    if (found.hum) strongestHum = std::max(strongestHum, p);
    list.signals.push_back(found);
  }
  float above = 0.0f;
  for (std::int32_t n = firstSurveyBin; n <= surveyBins; ++n) {
    const float p = report.powerSum[static_cast<std::size_t>(n)];
    if (binTrueHz(n) >= humTopHz && p > above) {
      above = p;
      list.strongestAboveHumBin = n;
    }
  }
  if (static_cast<double>(above) < threshold) list.strongestAboveHumBin = 0;
  const float reference = strongest > 0.0f ? strongest : strongestHum;
  for (FoundSignal& s : list.signals) {
    s.levelDb = 10.0 * std::log10(static_cast<double>(s.power) / static_cast<double>(reference));
  }
  return list;
}

}  // namespace quillo
