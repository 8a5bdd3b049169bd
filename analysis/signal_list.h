#pragma once

#include <cstdint>
#include <vector>

#include "analysis/spectrum_survey.h"

namespace quillo {

// The true frequency of a survey bin: bin n holds the transform's term n - 1.
inline double binTrueHz(std::int32_t bin) { return (bin - 1) * binWidthHz; }

// Below this a signal is hum or the low-frequency floor rather than a signal to keep.
inline constexpr double humTopHz = 150.0;

// One signal the survey saw: a bin whose summed power is the largest within
// signalNeighbourBins on either side and stands at least signalAboveNoiseDb above both
// the recording's noise floor and the median of the bins within signalLocalBins of it.
struct FoundSignal {
  std::int32_t bin = 0;
  float power = 0.0f;    // powerSum of the bin
  double levelDb = 0.0;  // relative to the strongest signal found
  bool hum = false;      // below humTopHz
};

inline constexpr std::int32_t signalNeighbourBins = 4;
inline constexpr std::int32_t signalLocalBins = 40;
inline constexpr double signalAboveNoiseDb = 10.0;

struct SignalList {
  std::vector<FoundSignal> signals;  // in the order of their bins
  float noiseFloor = 0.0f;           // the powerSum of a bin of noise alone (from the lowest tenth of the bins)
  // The recording's rms and its noise's, in steps of the 8-bit samples (from the summed
  // powers: a block of 1024 with rms r sums to about 1024^2 r^2 / 2 over the bins; the
  // noise's from the median bin, as if it were white).
  double rmsSteps = 0.0;
  double noiseRmsSteps = 0.0;
  // The strongest signal that is not hum, or -1.
  std::int32_t strongest = -1;
  // The bin of the largest summed power above humTopHz, where it stands signalAboveNoiseDb
  // above the noise floor (a signal too broad for the list may be there), else 0.
  std::int32_t strongestAboveHumBin = 0;
  // The survey's summed powers, by bin.
  Spectrum powerSum{};
};

// The signals of a survey that got as far as its spectra (ten blocks or more).
SignalList findSignals(const SurveyReport& report);

}  // namespace quillo
