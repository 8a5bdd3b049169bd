#pragma once

#include "driver/run_state.h"

namespace quillo {

// Rebuilds the .WAV file from the packed file found by the probe, asking for a frequency
// shift on the narrow-band way; ends the run through closeRun (or diskFullStop).
[[noreturn]] void unpackDriver(Run& run);

}  // namespace quillo
