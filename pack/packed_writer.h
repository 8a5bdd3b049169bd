#pragma once

#include <cstdint>

#include "kernels/kernel_table.h"
#include "kernels/twiddle_table.h"
#include "io/byte_stream.h"
#include "pack/pack_events.h"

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

// The size of the packed file that a plan writes for `sampleCount` samples.
std::int64_t packedFileSize(const PackPlan& plan, std::int32_t sampleCount);

enum class PackStatus {
  complete,
  headerWriteFailed,  // a header field or the trailer could not be written
  bodyWriteFailed,    // a write of the packed samples failed: the disk is full
};

// Writes the whole packed file for a plan that is not refused: sampleCount, the source's
// header read again from the start of `wavUnit` (without a status check: it was read
// once already), the mode and its fields, the body, and the trailer. Header fields and
// the trailer reach the device at their own write, so a failure shows there. Stops at
// the first failed write. The body is made with `kernels`, a narrow band's on `jobs`
// threads (the same bytes on any number).
PackStatus writePackedFile(ByteStream& wavUnit, ByteStream& packedUnit, const PackPlan& plan,
                           std::int32_t sampleCount, const TwiddleTable& twiddles,
                           const Kernels& kernels, PackEvents& events, std::int32_t jobs = 1);

}  // namespace quillo
