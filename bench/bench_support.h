#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "kernels/kernel_table.h"
#include "kernels/kernels.h"

namespace quillo {

// The kernel table numbered `arg` among those this machine runs (0 plain, 1 the next,
// AVX2 on x86-64), with the run labelled by its name; null, and the benchmark skipped,
// when there is no such table here.
inline const Kernels* benchmarkKernels(benchmark::State& state, std::int64_t arg) {
  const auto& tables = runnableKernels();
  if (arg < 0 || static_cast<std::size_t>(arg) >= tables.size()) {
    state.SkipWithError("this machine runs no such kernel table");
    return nullptr;
  }
  const Kernels* kernels = tables[static_cast<std::size_t>(arg)];
  state.SetLabel(kernels->name);
  return kernels;
}

}  // namespace quillo
