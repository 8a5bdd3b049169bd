// The x86-64 kernel table, and the processor check that decides whether it can run.
#include "kernels/band_filter.h"
#include "kernels/fft.h"
#include "kernels/kernel_table.h"
#include "kernels/narrow_pack.h"
#include "kernels/narrow_unpack.h"
#include "kernels/smooth_pairs.h"
#include "kernels/survey_block.h"
#include "kernels/wide_expand.h"

namespace quillo {

namespace {

constexpr Kernels avx2 = {
    .name = "avx2",
    .blockPowers = blockPowersAvx2,
    .largestStep = largestStepAvx2,
    .accumulatePowers = accumulatePowersAvx2,
    .packNarrowPairs = packNarrowPairsAvx2,
    .smoothPairs = smoothPairsAvx2,
    .unpackNarrowBlocks = unpackNarrowBlocksAvx2,
    .expandTurns = expandTurnsAvx2,
    .bandFilterBlock = bandFilterBlockAvx2,
};

}  // namespace

const Kernels* avx2KernelsIfRunnable() {
  __builtin_cpu_init();
  // The transform's rotations use fused multiply-adds beside the AVX2 instructions.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? &avx2 : nullptr;
}

}  // namespace quillo
