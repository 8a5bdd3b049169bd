#pragma once

#include <string_view>
#include <vector>

#include "kernels/kernel_table.h"

namespace quillo {

// The kernel tables this build has. The choice among them is made once, when the
// program starts (QUILLO_KERNELS, read in main.cpp), and handed down from there; every
// table gives the same bytes.

// The plain, portable kernels: the algorithm as written, and the model of the others.
const Kernels& plainKernels();

// The fastest table that this build has and this machine can run.
const Kernels& bestKernels();

// Every table that this build has and this machine can run, the plain one first.
const std::vector<const Kernels*>& runnableKernels();

// The table a name chooses: "plain", "avx2", or "best" (also the empty name). Null when
// the name is none of these, or names a table this build or machine cannot run.
const Kernels* kernelsNamed(std::string_view name);

}  // namespace quillo
