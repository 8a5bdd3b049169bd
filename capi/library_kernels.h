#pragma once

#include "kernels/kernel_table.h"

namespace quillo::capi {

// The kernel table every call of the library uses: chosen once, at the first call that
// needs it (QUILLO_KERNELS=plain asks for the plain table; anything else, or nothing, for
// the fastest this processor runs), and never changed afterwards. The only place where
// the library reaches the kernel tables.
const Kernels& libraryKernels();

}  // namespace quillo::capi
