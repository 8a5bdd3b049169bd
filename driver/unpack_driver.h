#pragma once

#include "driver/run_state.h"

namespace quillo {

// Rebuilds the .WAV file from the packed file found by the probe, asking for a frequency
// shift on the narrow-band way; ends the run through closeRun (or diskFullStop), whose
// stop it returns. A read of the packed file or of the reply that fails raises
// IoLayerFailure.
Stop unpackDriver(Run& run);

}  // namespace quillo
