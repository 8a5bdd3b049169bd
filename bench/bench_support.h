#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "analysis/instruction_set.h"

namespace quillo {

// Makes the hot loops use the instruction set numbered `arg` (0 baseline, 1 AVX2) and
// labels the run with it; a machine that cannot run it skips the benchmark.
inline bool chooseInstructionSet(benchmark::State& state, std::int64_t arg) {
  const auto set = static_cast<InstructionSet>(arg);
  if (!useInstructionSet(set)) {
    state.SkipWithError("this machine cannot run the instruction set");
    return false;
  }
  state.SetLabel(instructionSetName(set));
  return true;
}

}  // namespace quillo
