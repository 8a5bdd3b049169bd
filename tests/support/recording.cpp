/*
 * Builds 8-bit recordings for tests. tone, synthesize and noiseBytes give bare samples, and
 * makeRecording puts the matching header in front of them. Synthesized samples are centred on 128,
 * so a signal function returns values around zero.
 */
#include "tests/support/recording.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "format/classic_wav_header.h"

namespace quillo::testing {

Bytes wavHeaderFor(std::int32_t sampleCount) {
  const auto header = classicWavHeader(static_cast<std::uint32_t>(sampleCount));
  return Bytes(header.begin(), header.end());
}

Bytes makeRecording(const Bytes& samples) {
  Bytes file = wavHeaderFor(static_cast<std::int32_t>(samples.size()));
  file.insert(file.end(), samples.begin(), samples.end());
  return file;
}

Bytes synthesize(std::int32_t count, const std::function<double(std::int32_t)>& signal) {
  Bytes samples(static_cast<std::size_t>(count));
  for (std::int32_t j = 0; j < count; ++j) {
    // A signal of -3.4 becomes 125; one of 200 would be 328 and is clamped to 255.
    double v = std::nearbyint(signal(j)) + 128.0;
    samples[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
  }
  return samples;
}

double toneValue(std::int32_t j, double frequencyHz, double amplitude, double phase) {
  // For 2000 Hz, amplitude 100 and phase 0 the values run 100, 0, -100, 0 and repeat every four
  // samples.
  return amplitude * std::cos(2.0 * std::numbers::pi * frequencyHz * j / 8000.0 + phase);
}

Bytes tone(std::int32_t count, double frequencyHz, double amplitude, double phase) {
  return synthesize(count, [&](std::int32_t j) { return toneValue(j, frequencyHz, amplitude, phase); });
}

Bytes noiseBytes(std::int32_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes samples(static_cast<std::size_t>(count));
  for (auto& b : samples) b = static_cast<std::uint8_t>(generator() & 0xFF);
  return samples;
}

double NoiseSource::next() {
  // xorshift32: fixed on every machine, unlike the standard distributions.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  // The state is never 0, which the shifts could not leave, so results lie strictly between -1 and
  // 1; a state of 2147483648 gives 0.
  return static_cast<double>(state_) / 2147483648.0 - 1.0;
}

std::string toString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace quillo::testing
