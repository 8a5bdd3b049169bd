#include "kernels/twiddle_table.h"

#include <cmath>

namespace quillo {

namespace {

// A position with its 10 low bits reversed, taken from the lowest bit up: halve a
// float, truncate, and count a discarded half as a 1 bit.
std::int32_t reverseTenBits(std::int32_t position) {
  float q = static_cast<float>(position);
  std::int32_t r = 0;
  for (int step = 0; step < 10; ++step) {
    r = 2 * r;
    float half = q / 2.0f;
    float whole = std::trunc(half);
    if (half - whole >= 9.765625e-05f) r += 1;
    q = whole;
  }
  return r;
}

}  // namespace

void buildTwiddleTable(TwiddleTable& table) {
  table.sine = twiddleSines;
  table.cosine = twiddleCosines;

  // The permutation exchanges position n with n reversed; position 4i + k then holds
  // element (4i reversed) + (k reversed), k reversed being 0, 512, 256 or 768.
  for (std::int32_t i = 0; i < fftLength / 4; ++i) {
    table.quadSources[i] = static_cast<std::uint16_t>(reverseTenBits(4 * i));
  }

  // Stages 3 to 9 read cos from the sine table a quarter period on (entry t + 257);
  // stage 10 reads it from the cosine table (entry t + 1). The two differ in the last
  // bits, since 256 steps are not exactly a quarter turn. The float entries are held
  // as doubles, exactly, ready for the products of the transform.
  std::size_t at = 0;
  std::int32_t s = 128;
  for (std::int32_t h = 4; h <= 512; h *= 2, s /= 2) {
    for (std::int32_t m = 0; m < h; ++m) {
      std::int32_t t = m * s;
      table.stageCos[at] = h == 512 ? table.cosine[t] : table.sine[t + 256];
      table.stageMinusSin[at] = -table.sine[t];
      ++at;
    }
  }
}

TwiddleTable builtTwiddleTable() {
  TwiddleTable table;
  buildTwiddleTable(table);
  return table;
}

}  // namespace quillo
