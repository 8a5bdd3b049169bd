#include "capi/library_kernels.h"

#include <cstdlib>
#include <memory>

#include "kernels/kernels.h"

namespace quillo::capi {

namespace {

const Kernels& chooseKernels() {
  const char* asked = std::getenv("QUILLO_KERNELS");
  const Kernels* table = asked ? kernelsNamed(asked) : nullptr;
  return table ? *table : bestKernels();
}

std::unique_ptr<const TwiddleTable> makeTwiddles() {
  auto table = std::make_unique<TwiddleTable>();
  buildTwiddleTable(*table);
  return table;
}

}  // namespace

// Function-local statics are made once, even when many threads ask at the same time.
const Kernels& libraryKernels() {
  static const Kernels& chosen = chooseKernels();
  return chosen;
}

const TwiddleTable& libraryTwiddles() {
  static const std::unique_ptr<const TwiddleTable> table = makeTwiddles();
  return *table;
}

}  // namespace quillo::capi
