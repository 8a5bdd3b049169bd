#include "capi/library_kernels.h"

#include <cstdlib>
#include <string_view>

namespace quillo {
// The tables and their choice by name, made with the program's (main/kernels.cpp).
const Kernels* kernelsNamed(std::string_view name);
const Kernels& bestKernels();
}  // namespace quillo

namespace quillo::capi {

namespace {

const Kernels& chooseKernels() {
  const char* asked = std::getenv("QUILLO_KERNELS");
  const Kernels* table = asked ? kernelsNamed(asked) : nullptr;
  return table ? *table : bestKernels();
}

}  // namespace

const Kernels& libraryKernels() {
  // A function-local static is made once, even when many threads ask at the same time.
  static const Kernels& chosen = chooseKernels();
  return chosen;
}

}  // namespace quillo::capi
