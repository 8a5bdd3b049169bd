#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/band_filter.h"
#include "analysis/signal_list.h"
#include "analysis/spectrum_survey.h"

namespace quillo {

// What the survey's signals say beyond its decision: which signals a band leaves out, a
// band that would keep the clearest one, and the finding behind a refusal. The front ends
// word them; nothing here is words.

// A band that keeps the signal at `bin`: 90 Hz either side, to the nearest ten hertz, within
// 0 ... 4000 Hz, and one that packs (45 or 20 Hz either side when the first would not).
// False when none does.
bool suggestedBand(std::int32_t bin, Band& band);
// The bin a suggestion keeps: the strongest signal that is not hum, else the strongest bin
// above the hum where a signal too broad for the list may be; 0 for none.
std::int32_t suggestionBin(const SignalList& signals);

// A signal left out of what was packed.
struct DroppedSignal {
  std::int32_t bin = 0;
  double levelDb = 0.0;  // relative to the strongest signal kept (or found)
  bool hum = false;
};

// The clear signals outside lowHz ... highHz (true hertz), with their levels relative to the
// strongest signal inside it (or to its strongest bin, when no signal stands out in it),
// down to droppedFloorDb: below that a "signal" of a clean recording is the rounding's own
// spur or a harmonic, not another station. The strongest `most` of them, in the order of
// their bins.
inline constexpr double droppedFloorDb = -40.0;
std::vector<DroppedSignal> droppedSignals(const SignalList& signals, double lowHz, double highHz,
                                          std::size_t most);

// A recording whose rms is below this many steps, with no clear signal, is near silence.
inline constexpr double silenceSteps = 1.5;

// Why the survey refused a recording that got as far as its spectra, as a ham needs it.
enum class RefusalKind {
  none,           // an outcome not covered (too short, too long, packable), or nothing outside
  silent,         // no power at all
  humStrongest,   // strong outside: the strongest sum is hum (bin: the survey's rms bin)
  outsideSignal,  // strong outside: the worst steady signal outside the passband
  outsideHum,     // the same below the hum's top
  outsideBurst,   // the same, counted by its single-block peak rather than its sum
  nearSilence,    // too wide: no clear signal, and the rms below silenceSteps
  tooWide,        // too wide: signals spread over the band
};

struct RefusalFinding {
  RefusalKind kind = RefusalKind::none;
  std::int32_t bin = 0;      // humStrongest, outside*: where
  double ratio = 0.0;        // outside*: its sum or peak against the strongest, the larger
  double levelDb() const;    // outside*: the ratio in decibels
  // A band that would keep the clearest signal, for humStrongest, outside* and tooWide.
  bool suggested = false;
  Band suggestion;
  std::int32_t suggestionBin = 0;
};

RefusalFinding findRefusal(SurveyOutcome outcome, const SurveyReport& report, const SignalList& signals);

}  // namespace quillo
