#pragma once

#include <cstdint>

#include "analysis/band_filter.h"
#include "pack/packed_writer.h"

namespace quillo {

// What a band asked for packs as: the plan comes from the band itself, not from the
// survey's strongest bin.
//
// - Narrow band when the band is narrow enough for a factor of at least 4 (at most
//   4000 / factor Hz wide, as the survey's bands) and its low edge is at least half its
//   high edge: centred on the bin nearest the band's middle, so that the band kept,
//   centerBin x 7.8125 Hz +- 2000 / factor Hz, is centred on the band asked within half
//   a bin. Such a band may lie anywhere up to 4000 Hz, as long as the mirror image that
//   the packer folds back into the band kept stays bandStopDb below the signal (see
//   band_plan.cpp); the images outside the band kept are taken away from the
//   band-limited output.
// - Else wide band, when the band ends at or below 2000 Hz.
// - Else refused, with the reason.
enum class BandRefusal {
  none,
  tooWide,         // above 2000 Hz and wider than a narrow band can be
  mirrorInBand,    // above 2000 Hz, and no narrow factor keeps the mirror image out
};

struct BandPlan {
  PackPlan plan;  // plan.refused when the band cannot be packed
  BandRefusal refusal = BandRefusal::none;
  // For mirrorInBand: the largest factor the width allows, and the image level there.
  std::int32_t widestFactor = 0;
  double imageDb = 0.0;
  // The band the packed file keeps, in hertz.
  double keptLowHz = 0.0;
  double keptHighHz = 0.0;
};

BandPlan planBandPacking(const Band& band);

// The band a packed file keeps, in hertz: a narrow-band file centerBin x 7.8125 Hz
// +- 2000 / packFactor Hz (within 0 ... 4000 Hz), a wide-band one 0 ... 2000 Hz.
void keptBand(bool narrowBand, std::int32_t centerBin, std::int32_t packFactor, double& lowHz,
              double& highHz);

}  // namespace quillo
