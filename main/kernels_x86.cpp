// The x86-64 kernel tables, and the processor check that decides whether they can run.
#include "analysis/fft.h"
#include "analysis/kernels.h"
#include "analysis/spectrum_survey.h"
#include "pack/narrow_band_packer.h"
#include "pack/wide_band_decimator.h"
#include "unpack/narrow_band_unpacker.h"
#include "unpack/wide_band_expander.h"

namespace quillo {

namespace {

constexpr Kernels avx2 = {
    "avx2",
    Fft1024Avx2,
    blockPowersAvx2,
    largestStepAvx2,
    accumulatePowersAvx2,
    packNarrowBandAvx2,
    smoothPairsAvx2,
    unpackNarrowBandAvx2,
    mixTracksAvx2,
    expandWideBandAvx2,
};

}  // namespace

const Kernels* avx2KernelsIfRunnable() {
  __builtin_cpu_init();
  // The transform's rotations use fused multiply-adds beside the AVX2 instructions.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? &avx2 : nullptr;
}

}  // namespace quillo
