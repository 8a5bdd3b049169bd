#pragma once

#include "kernels/twiddle_table.h"

namespace quillo::testing {

// One table built for all the cases of a test program; building it is tested on its own.
inline const TwiddleTable& builtTwiddles() {
  static const TwiddleTable table = [] {
    TwiddleTable t;
    buildTwiddleTable(t);
    return t;
  }();
  return table;
}

}  // namespace quillo::testing
