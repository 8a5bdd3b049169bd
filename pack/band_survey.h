#pragma once

#include <cstdint>
#include <memory>

#include "analysis/band_filter.h"
#include "analysis/band_passed_source.h"
#include "analysis/recording_survey.h"
#include "analysis/signal_list.h"
#include "format/footer.h"
#include "pack/band_plan.h"

namespace quillo {

// Packing one band of a busy recording, up to its second pass: the recording is surveyed
// as it is while the band filter's scan runs in the same pass, the signals are found, the
// plan comes from the band, and the band is refused or packed band-passed. The command
// line and the C library both go this one way; only the words are theirs.

// The rms that the rounding of 8-bit samples alone leaves in a band: a step's 1/12
// spread evenly over 0 ... 4000 Hz. A band whose filtered samples stay below twice this
// holds nothing but that rounding.
double roundingRmsSteps(const Band& band);

enum class BandVerdict {
  packable,
  surveyRefused,  // no header, or too short or too long for the spectra: the survey's refusal
  tooWide,        // the plan's: above 2000 Hz and wider than a narrow band can be
  mirrorInBand,   // the plan's: no narrow factor keeps the mirror image out
  tooWeak,        // nothing in the band above the rounding (BandScan::rmsSteps)
};

// What one pass over the recording as it is found, the band's scan made on the way.
struct BandSurvey {
  Band band;
  RecordingSurvey whole;
  BandScan scan;
  SignalList signals;  // from the spectra, where they were made
  BandPlan plan;
  BandVerdict verdict = BandVerdict::surveyRefused;

  bool readFailed() const { return whole.readFailed || scan.readFailed; }
  bool packable() const { return verdict == BandVerdict::packable; }
};

// Surveys the recording behind `source` from its first byte (the stream is left at its
// end), with the band's scan. A read failure shows in readFailed(); the verdict is then
// not to be trusted.
BandSurvey surveyBand(ByteStream& source, const BandFilter& filter, SurveyEvents& events,
                      const TwiddleTable& twiddles, const Kernels& kernels);

// The band a plan keeps in whole hertz around it, as a footer records it.
KeptBand wholeHertzBand(double lowHz, double highHz);
KeptBand keptBandOf(const BandPlan& plan);
// The band a survey's own plan keeps (see keptBand).
KeptBand keptBandOf(const PackPlan& plan);

// The second pass: the recording behind `source`, rewound to its start, band-passed as
// the survey's scan scales it. Its bytes are what the packer reads.
std::unique_ptr<ByteDevice> bandPassed(ByteStream source, const BandFilter& filter, const BandSurvey& surveyed,
                                       BandFilterKernel kernel);

}  // namespace quillo
