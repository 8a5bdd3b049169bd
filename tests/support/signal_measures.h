// Measures of a tone in a signal at any sample rate: its frequency, and how far the
// signal stands above what is not the tone. For 8-bit streams at 8000 Hz the unpacking
// tests have their own envelope measures (tests/unpack/signal_measures.h).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace quillo::testing {

// The power of frequency `hz` in x[first .. first + count), by Goertzel's recurrence.
inline double tonePower(const std::vector<double>& x, std::size_t first, std::size_t count,
                        double rate, double hz) {
  const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
  double s1 = 0.0;
  double s2 = 0.0;
  for (std::size_t j = first; j < first + count; ++j) {
    const double s0 = x[j] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The frequency of the strongest component between lowHz and highHz, to a tenth of a
// hertz, over the middle `count` samples (all when fewer): a search on the grid of a
// quarter of the window, then on the window's own grid, then a finer one, each around
// the best point of the one before.
inline double toneFrequency(const std::vector<double>& x, double rate, double lowHz, double highHz,
                            std::size_t count = 16000) {
  count = std::min(count, x.size());
  auto best = [&](std::size_t n, double from, double to, double step) {
    const std::size_t first = (x.size() - n) / 2;
    double bestHz = from;
    double bestPower = -1.0;
    for (double hz = std::max(lowHz, from); hz <= std::min(highHz, to); hz += step) {
      const double power = tonePower(x, first, n, rate, hz);
      if (power > bestPower) {
        bestPower = power;
        bestHz = hz;
      }
    }
    return bestHz;
  };
  const double coarseGrid = rate / static_cast<double>(count / 4);
  const double grid = rate / static_cast<double>(count);
  double hz = best(count / 4, lowHz, highHz, coarseGrid);
  hz = best(count, hz - coarseGrid, hz + coarseGrid, grid);
  return best(count, hz - grid, hz + grid, 0.1);
}

// The tone's share of the signal in decibels: a least-squares fit of a sinusoid at `hz`
// plus a constant over the middle `count` samples, against what the fit leaves over.
inline double toneSnrDb(const std::vector<double>& x, double rate, double hz, std::size_t count = 16000) {
  count = std::min(count, x.size());
  const std::size_t first = (x.size() - count) / 2;
  // Normal equations for a*cos + b*sin + c.
  double m[3][4] = {};
  for (std::size_t j = first; j < first + count; ++j) {
    const double angle = 2.0 * std::numbers::pi * hz * static_cast<double>(j) / rate;
    const double basis[3] = {std::cos(angle), std::sin(angle), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
      m[r][3] += basis[r] * x[j];
    }
  }
  for (int p = 0; p < 3; ++p) {
    for (int r = 0; r < 3; ++r) {
      if (r == p) continue;
      const double f = m[r][p] / m[p][p];
      for (int c = 0; c < 4; ++c) m[r][c] -= f * m[p][c];
    }
  }
  const double a = m[0][3] / m[0][0];
  const double b = m[1][3] / m[1][1];
  const double offset = m[2][3] / m[2][2];
  double tone = 0.0;
  double rest = 0.0;
  for (std::size_t j = first; j < first + count; ++j) {
    const double angle = 2.0 * std::numbers::pi * hz * static_cast<double>(j) / rate;
    const double fitted = a * std::cos(angle) + b * std::sin(angle);
    tone += fitted * fitted;
    const double residual = x[j] - offset - fitted;
    rest += residual * residual;
  }
  return 10.0 * std::log10(tone / std::max(rest, 1e-300));
}

// The largest magnitude among the samples.
inline double peakMagnitude(const std::vector<double>& x) {
  double peak = 0.0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  return peak;
}

}  // namespace quillo::testing
