/*
 * Quantises a run of floats singly; `out` must hold `n` bytes.
 */
#include "audio/quantize.h"

namespace quillo {

void quantizeSamples(const float* in, std::size_t n, double gain, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = quantizeSample(in[i], gain);
}

}  // namespace quillo
