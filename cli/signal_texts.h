#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/band_filter.h"
#include "analysis/signal_list.h"
#include "analysis/spectrum_survey.h"
#include "pack/signal_findings.h"

namespace quillo::cli {

// The command line's words for what the survey saw, at true frequencies (a survey bin n
// at (n - 1) x 7.8125 Hz, rounded to whole hertz); the dialogue keeps its own numbers.

// A survey bin's true frequency in whole hertz: (n - 1) x 7.8125 Hz.
std::int64_t surveyHz(std::int32_t bin);
// A packed file's carrier in whole hertz: centerBin x 7.8125 Hz (64-bit: a bin from a
// file may be anything).
std::int64_t carrierHz(std::int64_t centerBin);

// "703 Hz".
std::string trueHz(double hz);
std::string binHzText(std::int32_t bin);

// "try --band 1440-1620 to keep the signal at 1530 Hz" for the strongest signal that is
// not hum (or the strongest bin above the hum, where no signal stands out of its
// neighbours), or empty.
std::string suggestionText(const SignalList& signals);

// The clear signals outside lowHz ... highHz that a line names: the strongest few (see
// quillo::droppedSignals).
std::vector<DroppedSignal> droppedSignals(const SignalList& signals, double lowHz, double highHz);
// "dropped: hum at 50 Hz (-6 dB), signals at 350 Hz (-18 dB), 1203 Hz (-4 dB)", or empty.
std::string droppedText(const std::vector<DroppedSignal>& dropped);
// [{"hz": 350, "db": -18}, ...]
std::string droppedJson(const std::vector<DroppedSignal>& dropped);

// What a pack's line adds after its sizes: ", dropped: ..." for the clear signals outside
// lowHz ... highHz, and for a converted recording "; the 8-bit samples leave ..." where the
// conversion left the noise few levels.
std::string droppedAndLevelsText(const SignalList& signals, double lowHz, double highHz, bool converted);

// Below this the 8-bit samples leave too few levels for the noise.
inline constexpr double fewLevelsSteps = 2.0;
// "the 8-bit samples leave the noise at 0.6 steps rms: weak signals drown in the
// rounding", or empty when the noise has enough levels (or there is no signal).
std::string levelsText(const SignalList& signals);

// Why the survey refused a recording that got as far as its spectra, said as a ham needs
// it: the strongest signal outside the passband with its level, hum as hum, near silence
// as too weak, and a --band that would keep the clearest signal. Empty for the outcomes
// it does not cover (too short, too long).
std::string honestRefusal(SurveyOutcome outcome, const SurveyReport& report, const SignalList& signals);

}  // namespace quillo::cli
