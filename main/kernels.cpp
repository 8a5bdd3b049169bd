#include "main/kernels.h"

#include "analysis/fft.h"
#include "analysis/spectrum_survey.h"
#include "pack/narrow_band_packer.h"
#include "pack/wide_band_decimator.h"
#include "unpack/narrow_band_unpacker.h"
#include "unpack/wide_band_expander.h"

namespace quillo {

#if QUILLO_X86_KERNELS
// The AVX2 table, where this processor has AVX2 and FMA, else null (kernels_x86.cpp).
const Kernels* avx2KernelsIfRunnable();
#endif

namespace {

constexpr Kernels plain = {
    "plain",
    Fft1024,
    blockPowers,
    largestStep,
    accumulatePowers,
    packNarrowBand,
    smoothPairs,
    unpackNarrowBand,
    mixTracks,
    expandWideBand,
};

std::vector<const Kernels*> findRunnable() {
  std::vector<const Kernels*> tables = {&plain};
#if QUILLO_X86_KERNELS
  if (const Kernels* avx2 = avx2KernelsIfRunnable()) tables.push_back(avx2);
#endif
  return tables;
}

}  // namespace

const Kernels& plainKernels() { return plain; }

const std::vector<const Kernels*>& runnableKernels() {
  static const std::vector<const Kernels*> tables = findRunnable();
  return tables;
}

// The tables are listed from the slowest to the fastest.
const Kernels& bestKernels() { return *runnableKernels().back(); }

const Kernels* kernelsNamed(std::string_view name) {
  if (name.empty() || name == "best") return &bestKernels();
  for (const Kernels* table : runnableKernels()) {
    if (name == table->name) return table;
  }
  return nullptr;
}

}  // namespace quillo
