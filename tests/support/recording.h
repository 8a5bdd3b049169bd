#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillo::testing {

using Bytes = std::vector<std::uint8_t>;

// A 58-byte header of an 8-bit mono 8000 Hz recording (RIFF, an 18-byte fmt chunk,
// a fact chunk and the data chunk's header) for `sampleCount` samples: the header that
// format/classic_wav_header.h writes for converted recordings too.
Bytes wavHeaderFor(std::int32_t sampleCount);

// The header followed by the samples.
Bytes makeRecording(const Bytes& samples);

// Samples from a signal: byte j is the nearest integer to signal(j) + 128, clamped to
// 0 ... 255. j counts from 0.
Bytes synthesize(std::int32_t count, const std::function<double(std::int32_t)>& signal);

// A steady tone: amplitude * cos(2 pi f j / 8000 + phase).
Bytes tone(std::int32_t count, double frequencyHz, double amplitude, double phase = 0.0);

// Uniform random bytes from a fixed seed (the same on every machine).
Bytes noiseBytes(std::int32_t count, std::uint32_t seed);

// A signal value of a tone, for building sums of tones with synthesize.
double toneValue(std::int32_t j, double frequencyHz, double amplitude, double phase = 0.0);

// Deterministic noise in -1 ... 1, for adding noise to a synthesized signal.
class NoiseSource {
 public:
  explicit NoiseSource(std::uint32_t seed) : state_(seed ? seed : 1) {}
  double next();

 private:
  std::uint32_t state_;
};

std::string toString(const Bytes& bytes);
Bytes toBytes(const std::string& text);

}  // namespace quillo::testing
