// Recordings through the survey and the packers. Random bytes alone are nearly always
// refused as too wide, so the first bytes of an input choose a synthetic recording (a
// tone with a keyed envelope and noise) and the rest of the input is laid over its
// samples; inputs that start with an even byte are taken as the .WAV file as they are.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "fuzz/fuzz_support.h"

namespace {

std::vector<std::uint8_t> syntheticRecording(const std::uint8_t* data, std::size_t size) {
  auto at = [&](std::size_t i) -> std::uint32_t { return i < size ? data[i] : 0; };
  std::int32_t samples = 10240 + static_cast<std::int32_t>(at(1) | at(2) << 8) % 30000;
  double frequency = 20.0 + (at(3) | at(4) << 8) % 3980;
  double amplitude = 1.0 + at(5) % 127;
  double noise = at(6) % 64;
  std::int32_t keying = 1 + static_cast<std::int32_t>(at(7)) * 16;
  std::uint32_t state = 0x9e3779b9u ^ at(8);

  std::vector<std::uint8_t> file(58 + static_cast<std::size_t>(samples), 0);
  for (std::int32_t j = 0; j < samples; ++j) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bool on = (j / keying) % 2 == 0;
    double v = (on ? amplitude : 0.0) * std::cos(2.0 * std::numbers::pi * frequency * j / 8000.0) +
               noise * (static_cast<double>(state) / 4294967296.0 - 0.5);
    double b = std::clamp(std::nearbyint(v) + 128.0, 0.0, 255.0);
    file[58 + static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(b);
  }
  for (std::size_t i = 9; i < size && i - 9 < file.size(); ++i) file[i - 9] ^= data[i];
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  quillo::MemoryFileSystem files;
  if (data[0] % 2 == 0) {
    files.add("F.WAV", std::vector<std::uint8_t>(data + 1, data + size));
  } else {
    files.add("F.WAV", syntheticRecording(data, size));
  }
  quillo::fuzzing::runOnce(files, "F\n");
  return 0;
}
