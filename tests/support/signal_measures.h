// Measures of a tone in a signal at any sample rate: its frequency, and how far the
// signal stands above what is not the tone, steady or keyed. For 8-bit streams at 8000 Hz the unpacking
// tests have their own envelope measures (tests/unpack/signal_measures.h).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// The share of x[first .. first + count) that a least-squares fit explains, against what
// the fit leaves over, in decibels. `basis(j, row)` fills row[0 .. size) with the values
// of the functions fitted at sample j; a constant is fitted beside them and counts as
// neither part (an offset is no signal).
template <typename Basis>
double fittedShareDb(const std::vector<double>& x, std::size_t first, std::size_t count,
                     std::size_t size, Basis basis) {
  const std::size_t m = size + 1;
  std::vector<double> a(m * (m + 1), 0.0);  // the normal equations, m rows of m + 1
  std::vector<double> row(m, 1.0);
  for (std::size_t j = first; j < first + count; ++j) {
    basis(j, row.data());
    row[size] = 1.0;
    for (std::size_t r = 0; r < m; ++r) {
      for (std::size_t c = r; c < m; ++c) a[r * (m + 1) + c] += row[r] * row[c];
      a[r * (m + 1) + m] += row[r] * x[j];
    }
  }
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t c = 0; c < r; ++c) a[r * (m + 1) + c] = a[c * (m + 1) + r];
  }
  // Gauss-Jordan elimination with the largest pivot of each column.
  for (std::size_t p = 0; p < m; ++p) {
    std::size_t pivot = p;
    for (std::size_t r = p + 1; r < m; ++r) {
      if (std::abs(a[r * (m + 1) + p]) > std::abs(a[pivot * (m + 1) + p])) pivot = r;
    }
    for (std::size_t c = 0; c <= m; ++c) std::swap(a[p * (m + 1) + c], a[pivot * (m + 1) + c]);
    if (a[p * (m + 1) + p] == 0.0) continue;
    for (std::size_t r = 0; r < m; ++r) {
      if (r == p) continue;
      const double f = a[r * (m + 1) + p] / a[p * (m + 1) + p];
      for (std::size_t c = 0; c <= m; ++c) a[r * (m + 1) + c] -= f * a[p * (m + 1) + c];
    }
  }
  std::vector<double> coefficient(m, 0.0);
  for (std::size_t r = 0; r < m; ++r) {
    if (a[r * (m + 1) + r] != 0.0) coefficient[r] = a[r * (m + 1) + m] / a[r * (m + 1) + r];
  }
  double fittedPower = 0.0;
  double rest = 0.0;
  for (std::size_t j = first; j < first + count; ++j) {
    basis(j, row.data());
    double fitted = 0.0;
    for (std::size_t k = 0; k < size; ++k) fitted += coefficient[k] * row[k];
    fittedPower += fitted * fitted;
    const double residual = x[j] - coefficient[size] - fitted;
    rest += residual * residual;
  }
  return 10.0 * std::log10(std::max(fittedPower, 1e-300) / std::max(rest, 1e-300));
}

// The share of steady tones at the frequencies given in the middle `count` samples (all
// when fewer): a fit of a sinusoid at each plus a constant, against what it leaves over.
inline double tonesSnrDb(const std::vector<double>& x, double rate, const std::vector<double>& hz,
                         std::size_t count = 16000) {
  count = std::min(count, x.size());
  const std::size_t first = (x.size() - count) / 2;
  return fittedShareDb(x, first, count, 2 * hz.size(), [&](std::size_t j, double* row) {
    for (std::size_t k = 0; k < hz.size(); ++k) {
      const double angle = 2.0 * std::numbers::pi * hz[k] * static_cast<double>(j) / rate;
      row[2 * k] = std::cos(angle);
      row[2 * k + 1] = std::sin(angle);
    }
  });
}

// The tone's share of the signal in decibels: a least-squares fit of a sinusoid at `hz`
// plus a constant over the middle `count` samples, against what the fit leaves over.
inline double toneSnrDb(const std::vector<double>& x, double rate, double hz, std::size_t count = 16000) {
  return tonesSnrDb(x, rate, {hz}, count);
}

// The share of a keyed carrier, as any short filter may have shaped its keying: the
// envelope(t) late by each of `delays` (in samples), each times a sinusoid at `hz` of any
// phase, all fitted at once over the samples from `margin` to `margin` before the end,
// against what the fit leaves over. With delays a fraction of the keying's edges apart,
// what is left is what no such filter of the keyed carrier explains: noise, and errors
// that are not linear.
inline double keyedSnrDb(const std::vector<double>& x, double rate, double hz,
                         const std::function<double(double)>& envelope,
                         const std::vector<std::int64_t>& delays, std::size_t margin) {
  if (x.size() <= 2 * margin || delays.empty()) return -300.0;
  const std::int64_t low = *std::min_element(delays.begin(), delays.end());
  const std::int64_t high = *std::max_element(delays.begin(), delays.end());
  // keyed[i] is the envelope at sample i - high.
  std::vector<double> keyed(x.size() + static_cast<std::size_t>(high - low));
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    keyed[i] = envelope((static_cast<double>(i) - static_cast<double>(high)) / rate);
  }
  return fittedShareDb(x, margin, x.size() - 2 * margin, 2 * delays.size(), [&](std::size_t j, double* row) {
    const double angle = 2.0 * std::numbers::pi * hz * static_cast<double>(j) / rate;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (std::size_t k = 0; k < delays.size(); ++k) {
      const double e = keyed[j + static_cast<std::size_t>(high - delays[k])];
      row[2 * k] = e * c;
      row[2 * k + 1] = e * s;
    }
  });
}

// The largest magnitude among the samples.
inline double peakMagnitude(const std::vector<double>& x) {
  double peak = 0.0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  return peak;
}

}  // namespace quillo::testing
