// Writes the example recordings of examples/: 8-bit mono recordings at 8000 samples per
// second behind a 58-byte header. Run it from the folder that should receive them.
//
//   keyed.WAV  a weak keyed carrier at 700 Hz in receiver noise: packs narrow band
//   wide.WAV   a band of noise from 650 to 1500 Hz: packs wide band, at half the rate
//   hiss.WAV   noise over the whole band: refused, the bandwidth is too large
//
// With `--long SECONDS` it writes keyed-long.WAV and wide-long.WAV instead: the first two
// recordings repeated to that length (each is a whole number of periods of its signal,
// so the joins are seamless), for the benchmarks; and band-long.WAV, a band of noise from
// 1000 to 1600 Hz, narrow but wide enough to pack at factor 4.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 8000.0;

class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  // Uniform in -1 ... 1, the same on every machine.
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  std::uint32_t state_;
};

void putLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putTag(std::vector<std::uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

std::vector<std::uint8_t> headerFor(std::uint32_t n) {
  std::vector<std::uint8_t> file;
  putTag(file, "RIFF");
  putLe(file, 50 + n, 4);
  putTag(file, "WAVE");
  putTag(file, "fmt ");
  putLe(file, 18, 4);
  putLe(file, 1, 2);     // PCM
  putLe(file, 1, 2);     // mono
  putLe(file, 8000, 4);  // samples per second
  putLe(file, 8000, 4);  // bytes per second
  putLe(file, 1, 2);     // block align
  putLe(file, 8, 2);     // bits per sample
  putLe(file, 0, 2);
  putTag(file, "fact");
  putLe(file, 4, 4);
  putLe(file, n, 4);
  putTag(file, "data");
  putLe(file, n, 4);
  return file;
}

std::vector<std::uint8_t> samplesOf(std::int32_t count, const std::function<double(std::int32_t)>& signal) {
  std::vector<std::uint8_t> samples;
  samples.reserve(static_cast<std::size_t>(count));
  for (std::int32_t j = 0; j < count; ++j) {
    double v = std::clamp(std::nearbyint(signal(j)) + 128.0, 0.0, 255.0);
    samples.push_back(static_cast<std::uint8_t>(v));
  }
  return samples;
}

// Writes the header and `repeats` copies of the samples.
bool writeRecording(const std::string& name, const std::vector<std::uint8_t>& samples,
                    std::uint32_t repeats = 1) {
  auto n = static_cast<std::uint32_t>(samples.size() * repeats);
  std::vector<std::uint8_t> header = headerFor(n);
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  for (std::uint32_t r = 0; r < repeats; ++r) {
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
  }
  return static_cast<bool>(out);
}

// On/off keying of "CQ CQ" in Morse at about 18 words per minute, with 5 ms ramps so
// that the keying does not splatter over the band.
double keyingEnvelope(std::int32_t j) {
  static const std::string pattern =
      "1110101110100011101110101110000000"
      "1110101110100011101110101110000000";
  const double dot = 0.066 * kRate;
  const double ramp = 0.005 * kRate;
  double t = j / dot;
  auto element = static_cast<std::size_t>(t);
  if (element >= pattern.size() || pattern[element] != '1') return 0.0;
  // Distance to the nearest edge of this keyed run, in samples.
  std::size_t first = element;
  while (first > 0 && pattern[first - 1] == '1') --first;
  std::size_t last = element;
  while (last + 1 < pattern.size() && pattern[last + 1] == '1') ++last;
  double fromStart = j - first * dot;
  double toEnd = (last + 1) * dot - j;
  double edge = std::min(fromStart, toEnd);
  if (edge >= ramp) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * edge / ramp);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t longSeconds = 0;
  if (argc == 3 && std::string(argv[1]) == "--long") {
    longSeconds = static_cast<std::uint32_t>(std::stoul(argv[2]));
  } else if (argc != 1) {
    std::cerr << "usage: make_examples [--long SECONDS]\n";
    return 2;
  }
  const std::int32_t seconds5 = static_cast<std::int32_t>(5 * kRate);

  Noise keyedNoise(12345);
  auto keyed = samplesOf(seconds5, [&](std::int32_t j) {
    double carrier = 40.0 * keyingEnvelope(j) * std::cos(2.0 * std::numbers::pi * 700.0 * j / kRate);
    return carrier + 14.0 * keyedNoise.next();
  });

  // Noise limited to a band: tones 5 Hz apart with fixed pseudo-random phases, drawn from
  // one sequence band after band.
  Noise phaseNoise(777);
  auto bandNoise = [&](double low, double high) {
    std::vector<double> phases;
    for (double f = low; f <= high; f += 5.0) phases.push_back(std::numbers::pi * phaseNoise.next());
    return samplesOf(seconds5, [&](std::int32_t j) {
      double v = 0.0;
      std::size_t k = 0;
      for (double f = low; f <= high; f += 5.0, ++k) {
        v += std::cos(2.0 * std::numbers::pi * f * j / kRate + phases[k]);
      }
      return 3.0 * v;
    });
  };
  auto wide = bandNoise(650.0, 1500.0);

  bool ok = true;
  if (longSeconds > 0) {
    auto band = bandNoise(1000.0, 1600.0);
    std::uint32_t repeats = (longSeconds + 4) / 5;
    ok = writeRecording("keyed-long.WAV", keyed, repeats) && writeRecording("wide-long.WAV", wide, repeats) &&
         writeRecording("band-long.WAV", band, repeats);
  } else {
    Noise hissNoise(4242);
    auto hiss = samplesOf(seconds5, [&](std::int32_t) { return 60.0 * hissNoise.next(); });
    ok = writeRecording("keyed.WAV", keyed) && writeRecording("wide.WAV", wide) &&
         writeRecording("hiss.WAV", hiss);
  }

  if (!ok) {
    std::cerr << "make_examples: could not write the recordings\n";
    return 1;
  }
  return 0;
}
