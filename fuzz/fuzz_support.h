#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "driver/program.h"
#include "io/memory_file_system.h"
#include "main/kernels.h"

namespace quillo::fuzzing {

// Files the program creates may grow to this size; beyond it the disk is full. This
// keeps a crafted sample count from filling the fuzzer's memory.
inline constexpr std::int64_t createdFileLimit = 1 << 20;

// One whole run in memory; only crashes, hangs and sanitizer reports are findings.
inline int runOnce(MemoryFileSystem& files, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  files.setCreateLimit(createdFileLimit);
  int status = runProgram(in, out, err, files, bestKernels());
  if (status != 0 && status != 1) std::abort();
  if (status == 1 && err.str().empty()) std::abort();  // a failure must be reported
  return status;
}

}  // namespace quillo::fuzzing
