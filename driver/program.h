#pragma once

#include <iosfwd>

#include "analysis/kernels.h"
#include "io/file_system.h"

namespace quillo {

// The whole life of one run: banner, file name, probes, and packing or unpacking with
// `kernels`. Returns the exit status: 0 for every orderly end, refusals included; 1 when
// a request made without a status check failed (the report then stands on `err`).
int runProgram(std::istream& in, std::ostream& out, std::ostream& err, FileSystem& files,
               const Kernels& kernels);

}  // namespace quillo
