// Measures for comparing a rebuilt recording with its source.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/support/recording.h"

namespace quillo::testing {

// Signed samples with the mixing carrier of bin `centerBin` taken out, averaged over
// `span` samples centred on each position: the complex envelope of the band.
inline std::vector<std::complex<double>> complexEnvelope(const Bytes& samples,
                                                         std::int32_t centerBin,
                                                         std::int32_t span) {
  const std::size_t n = samples.size();
  std::vector<std::complex<double>> running(n + 1);
  for (std::size_t j = 0; j < n; ++j) {
    double angle = -2.0 * std::numbers::pi * centerBin * static_cast<double>(j) / 1024.0;
    running[j + 1] = running[j] + (samples[j] - 128.0) * std::polar(1.0, angle);
  }
  std::vector<std::complex<double>> envelope(n);
  const std::size_t half = static_cast<std::size_t>(span / 2);
  for (std::size_t j = half; j + span - half <= n; ++j) {
    envelope[j] = (running[j + span - half] - running[j - half]) / static_cast<double>(span);
  }
  return envelope;
}

// The in-band error of a narrow-band rebuild: the envelope of the result against the
// envelope of the source 2P - 1/2 samples earlier (a stored pair comes out 2P samples
// after the middle of its window), relative to the envelope's size. The ends, where
// the windows reach past the recording, are left out.
inline double narrowBandError(const Bytes& source, const Bytes& result, std::int32_t centerBin,
                              std::int32_t packFactor) {
  const std::int32_t span = 2 * packFactor;
  auto wanted = complexEnvelope(source, centerBin, span);
  auto got = complexEnvelope(result, centerBin, span);
  const std::size_t delay = static_cast<std::size_t>(2 * packFactor);
  const std::size_t margin = static_cast<std::size_t>(6 * packFactor);
  double error = 0.0;
  double size = 0.0;
  for (std::size_t j = margin + delay; j + margin < result.size(); ++j) {
    std::complex<double> expected = (wanted[j - delay] + wanted[j - delay + 1]) / 2.0;
    error += std::norm(got[j] - expected);
    size += std::norm(expected);
  }
  return std::sqrt(error / size);
}

// The error of a wide-band rebuild: signed samples against the source, at the lag of
// -maxLag ... maxLag samples that fits best, relative to the source's size.
inline double alignedError(const Bytes& source, const Bytes& result, std::int32_t maxLag) {
  double best = std::numeric_limits<double>::infinity();
  const std::size_t margin = 64;
  for (std::int32_t lag = -maxLag; lag <= maxLag; ++lag) {
    double error = 0.0;
    double size = 0.0;
    for (std::size_t j = margin; j + margin < result.size(); ++j) {
      double expected =
          source[static_cast<std::size_t>(static_cast<std::int64_t>(j) + lag)] - 128.0;
      double difference = (result[j] - 128.0) - expected;
      error += difference * difference;
      size += expected * expected;
    }
    best = std::min(best, std::sqrt(error / size));
  }
  return best;
}

// The frequency in whole Hz (1 ... 3999) of the strongest component of `count` samples
// from `first` on; with 8000 samples the grid matches the resolution.
inline double strongestFrequency(const Bytes& samples, std::size_t first, std::size_t count) {
  double bestPower = -1.0;
  double bestFrequency = 0.0;
  for (int hz = 1; hz < 4000; ++hz) {
    // Goertzel's recurrence for one frequency.
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / 8000.0);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t j = first; j < first + count; ++j) {
      double s0 = (samples[j] - 128.0) + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      bestFrequency = hz;
    }
  }
  return bestFrequency;
}

// A carrier keyed on and off: `onSamples` on, `offSamples` off, with raised-cosine
// edges of `edgeSamples`, starting off.
inline Bytes keyedCarrier(std::int32_t count, double frequencyHz, double amplitude,
                          std::int32_t onSamples, std::int32_t offSamples,
                          std::int32_t edgeSamples) {
  return synthesize(count, [=](std::int32_t j) {
    std::int32_t t = j % (onSamples + offSamples) - offSamples;  // < 0 while off
    double gain = 0.0;
    if (t >= 0) {
      std::int32_t fromEdge = std::min(t, onSamples - 1 - t);
      gain = fromEdge >= edgeSamples
                 ? 1.0
                 : 0.5 - 0.5 * std::cos(std::numbers::pi * fromEdge / edgeSamples);
    }
    return gain * toneValue(j, frequencyHz, amplitude);
  });
}

// A band of noise: tones `stepHz` apart from lowHz to highHz with phases from a fixed
// seed, scaled to the given peak.
inline Bytes bandNoise(std::int32_t count, double lowHz, double highHz, double stepHz, double peak,
                       std::uint32_t seed) {
  NoiseSource phases(seed);
  std::vector<double> phase;
  for (double f = lowHz; f <= highHz; f += stepHz)
    phase.push_back(std::numbers::pi * phases.next());
  std::vector<double> signal(static_cast<std::size_t>(count));
  double largest = 0.0;
  for (std::int32_t j = 0; j < count; ++j) {
    double v = 0.0;
    for (std::size_t k = 0; k < phase.size(); ++k)
      v += toneValue(j, lowHz + k * stepHz, 1.0, phase[k]);
    signal[static_cast<std::size_t>(j)] = v;
    largest = std::max(largest, std::abs(v));
  }
  return synthesize(
      count, [&](std::int32_t j) { return signal[static_cast<std::size_t>(j)] * peak / largest; });
}

}  // namespace quillo::testing
