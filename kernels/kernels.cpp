/*
 * Gathers the kernel tables that can run here into one list, then picks from it by speed or by
 * name. The first request builds the list and later ones share it, so both ways of picking see
 * only runnable tables.
 */
#include "kernels/kernels.h"

#include "kernels/band_filter.h"
#include "kernels/fft.h"
#include "kernels/narrow_pack.h"
#include "kernels/narrow_unpack.h"
#include "kernels/smooth_pairs.h"
#include "kernels/survey_block.h"
#include "kernels/wide_expand.h"

namespace quillo {

#if QUILLO_X86_KERNELS
// The AVX2 table, where this processor has AVX2 and FMA, else null (kernels_x86.cpp).
const Kernels* avx2KernelsIfRunnable();
#endif

namespace {

constexpr Kernels plain = {
    .name = "plain",
    .blockPowers = blockPowers,
    .largestStep = largestStep,
    .accumulatePowers = accumulatePowers,
    .packNarrowPairs = packNarrowPairs,
    .smoothPairs = smoothPairs,
    .unpackNarrowBlocks = unpackNarrowBlocks,
    .expandTurns = expandTurns,
    .bandFilterBlock = bandFilterBlock,
};

std::vector<const Kernels*> findRunnable() {
  std::vector<const Kernels*> tables = {&plain};
#if QUILLO_X86_KERNELS
  // Appended after plain because bestKernels takes the last entry; when the check gives null,
  // plain stays the last and the list is never empty.
  if (const Kernels* avx2 = avx2KernelsIfRunnable()) tables.push_back(avx2);
#endif
  return tables;
}

}  // namespace

const Kernels& plainKernels() { return plain; }

const std::vector<const Kernels*>& runnableKernels() {
  // Initialised once, even if several threads call first together; the pointers stay valid because
  // the tables have static storage.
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
