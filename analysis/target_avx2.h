#pragma once

// For the AVX2 variants only (files named *_avx2.cpp, built for x86-64): the rest of the
// program runs on any x86-64, so AVX2 is enabled function by function, and such a
// function is only reached through the kernel table after the processor was found to
// have AVX2.

// Compiles one function for AVX2.
#define QUILLO_TARGET_AVX2 __attribute__((target("avx2")))
// The same for the small helpers of such functions, always inlined into them.
#define QUILLO_INLINE_AVX2 __attribute__((target("avx2"), always_inline)) inline
