#pragma once

#include <cstdint>
#include <string>

#include "cli/file_run.h"

namespace quillo::cli {

// A shift as it is made: the whole number of 7.8125 Hz steps nearest to the shift asked
// for (halves away from zero), and the shift in whole hertz that the dialogue would make
// the same steps of.
struct AppliedShift {
  std::int64_t steps = 0;
  std::int64_t dialogueHz = 0;
  bool rounded = false;  // the shift asked for is no whole number of steps
  std::string hzText;    // the shift applied in hertz, exactly: "296.875"
};
AppliedShift applyShift(std::int32_t shiftHz);

// quillo unpack: rebuilds the recording of the packed file `name`.
FileReport unpackOne(const FileRun& run, const std::string& name);

}  // namespace quillo::cli
