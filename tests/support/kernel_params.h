#pragma once

#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "analysis/kernels.h"
#include "main/kernels.h"

namespace quillo {

// A kernel table in a test's report: its name.
inline void PrintTo(const Kernels* kernels, std::ostream* out) { *out << kernels->name; }

}  // namespace quillo

namespace quillo::testing {

// The kernels that tests of whole runs use: those QUILLO_KERNELS names, as the binary
// takes them (the fastest when it is not set), so that CTest's second pass of those
// tests, with QUILLO_KERNELS=plain, runs them with the plain kernels.
inline const Kernels& testKernels() {
  static const Kernels* const chosen = [] {
    const char* name = std::getenv("QUILLO_KERNELS");
    const Kernels* table = kernelsNamed(name == nullptr ? "" : name);
    if (table == nullptr) throw std::runtime_error("QUILLO_KERNELS names no kernels");
    return table;
  }();
  return *chosen;
}

// A test run once for every kernel table that this build has and this machine can run,
// the plain one included; each case is named after its table:
//   INSTANTIATE_TEST_SUITE_P(EveryKernelTable, Suite, everyKernelTable(), kernelTableName);
class KernelTest : public ::testing::TestWithParam<const Kernels*> {};

inline auto everyKernelTable() { return ::testing::ValuesIn(runnableKernels()); }

inline std::string kernelTableName(const ::testing::TestParamInfo<const Kernels*>& info) {
  return info.param->name;
}

}  // namespace quillo::testing
