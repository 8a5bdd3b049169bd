#pragma once

// For the AVX2 variants only (files named *_avx2.cpp, built for x86-64): the rest of the
// program runs on any x86-64, so AVX2 is enabled function by function, and such a
// function is only reached through the kernel table after the processor was found to
// have AVX2 and FMA.

// Compiles one function for AVX2.
#define QUILLO_TARGET_AVX2 __attribute__((target("avx2")))
// The same for the small helpers of such functions, always inlined into them.
#define QUILLO_INLINE_AVX2 __attribute__((target("avx2"), always_inline)) inline

// The same with the fused multiply-add instructions as well. The build forbids the
// compiler to fuse on its own (-ffp-contract=off), so only the intrinsics written out
// fuse, and only where one rounding of an exact product and a sum is meant.
#define QUILLO_TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
#define QUILLO_INLINE_AVX2_FMA __attribute__((target("avx2,fma"), always_inline)) inline
