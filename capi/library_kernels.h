#pragma once

#include "kernels/kernel_table.h"
#include "kernels/twiddle_table.h"

namespace quillo::capi {

// What every call of the library shares, made once, at the first call that needs it, and
// never changed afterwards (so any number of threads may read it at once). The only place
// where the library reaches the kernel tables and the twiddle table.

// The kernel table: QUILLO_KERNELS=plain asks for the plain table; anything else, or
// nothing, gives the fastest this processor runs.
const Kernels& libraryKernels();

// The twiddle table the transform and the narrow-band mixers read.
const TwiddleTable& libraryTwiddles();

}  // namespace quillo::capi
