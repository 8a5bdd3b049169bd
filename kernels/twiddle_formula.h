#pragma once

#include <array>
#include <cmath>

#include "kernels/twiddle_table.h"

namespace quillo {

// How the table entries are defined: entry n (1-based, held at index n - 1) is the sine
// and the cosine of (n - 1) times the float step, formed in double and rounded to float.
// The transform never calls this: it reads the entries checked in as constants
// (twiddle_values.cpp), which make_twiddles writes from this formula, so that no
// platform's sin and cos can change the bits of a packed file. A test holds the
// constants to the formula on every machine it runs on.
inline void computeTwiddleEntries(std::array<float, fftLength>& sine,
                                  std::array<float, fftLength>& cosine) {
  // Each angle is the float step times a small integer, held exactly in double.
  const double step = static_cast<double>(twiddleStep);
  for (int n = 0; n < fftLength; ++n) {
    const double angle = step * n;
    sine[n] = static_cast<float>(std::sin(angle));
    cosine[n] = static_cast<float>(std::cos(angle));
  }
}

}  // namespace quillo
