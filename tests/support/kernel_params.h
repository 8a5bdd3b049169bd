#pragma once

#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "kernels/fft.h"
#include "kernels/kernel_table.h"
#include "kernels/kernels.h"
#include "kernels/narrow_unpack.h"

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

// The routines that the tables use inside their entries but do not list, in the variant
// of a table: the transform on its own, and the narrow-band unpacker's mixing on its own.
using Transform = void (*)(SampleBlock&, const TwiddleTable&);
using TrackMixer = void (*)(const float*, const float*, std::int32_t, std::int64_t, std::int32_t,
                            const TwiddleTable&, std::uint8_t*);
inline bool isAvx2(const Kernels& kernels) { return std::string(kernels.name) == "avx2"; }
inline Transform transformOf(const Kernels& kernels) {
#if QUILLO_X86_KERNELS
  if (isAvx2(kernels)) return Fft1024Avx2;
#endif
  (void)kernels;
  return Fft1024;
}
inline TrackMixer mixTracksOf(const Kernels& kernels) {
#if QUILLO_X86_KERNELS
  if (isAvx2(kernels)) return mixTracksAvx2;
#endif
  (void)kernels;
  return mixTracks;
}

inline std::string kernelTableName(const ::testing::TestParamInfo<const Kernels*>& info) {
  return info.param->name;
}

}  // namespace quillo::testing
