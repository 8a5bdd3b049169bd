#pragma once

#include <cstdint>

#include "analysis/spectrum_survey.h"
#include "driver/run_state.h"

namespace quillo {

// What the band edges decide, before anything is written.
struct PackPlan {
  bool refused = false;        // wideFactor is 1: the band reaches above 2000 Hz
  bool narrowBand = false;     // packMode 'N' (else 'W')
  std::int32_t wideFactor = 0;
  std::int32_t centerBin = 0;  // narrow band only
  std::int32_t packFactor = 0; // narrow band: 4 ... 128; wide band: wideFactor

  bool operator==(const PackPlan&) const = default;
};

// Band edges are survey bins, 1 ... 512, with passbandLowBin < passbandHighBin. A refused
// plan carries only wideFactor.
PackPlan planPacking(std::int32_t passbandLowBin, std::int32_t passbandHighBin);

// Creates the packed file, writes its header, runs the packer the plan chooses, writes
// the trailer, and ends the run through closeRun (or diskFullStop inside a packer).
[[noreturn]] void packDriver(Run& run, const SurveyResult& survey);

}  // namespace quillo
