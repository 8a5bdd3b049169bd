#include "unpack/wide_band_expander.h"

#include <algorithm>
#include <array>

namespace quillo {

namespace {

std::uint8_t clampToByte(std::int32_t value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

void reportExpandFactor(Console& console, std::int32_t factor) {
  console.printFormatted(formats::expandFactor, {std::int64_t{factor}});
}

bool expandWideBand(Console& console, ByteStream& packedUnit, ByteStream& wavUnit,
                    std::int32_t sampleCount) {
  reportExpandFactor(console, 2);

  // z[1] ... z[8]: stored bytes at the even positions, midpoints at the odd ones. All
  // divisions truncate toward zero, as C++ division does.
  std::array<std::int32_t, 9> z{};
  std::array<std::uint8_t, 3> first{};
  packedUnit.take(first.data(), first.size());
  z[2] = first[0];
  z[4] = first[1];
  z[6] = first[2];
  z[3] = (z[2] + z[4]) / 2;
  z[5] = (z[4] + z[6]) / 2;
  z[1] = (3 * z[4] - z[2]) / 4;

  // 64-bit, so that sampleCount - 6 cannot overflow for the most negative count.
  const std::int64_t count = sampleCount;
  std::int64_t written = 0;
  do {
    z[8] = packedUnit.takeByte();
    z[7] = (z[6] + z[8]) / 2;
    // The curvature correction: half again of the change in curvature, over 4.
    const std::int32_t t1 = 2 * z[4] - z[3] - z[5];
    const std::int32_t t2 = 2 * z[6] - z[5] - z[7];
    std::int32_t q = t2 - t1;
    q = (q / 2 + q) / 4;
    z[3] -= q;
    z[7] += q;
    const std::int32_t o1 = (2 * z[2] + z[1] + z[3]) / 4;
    const std::int32_t o2 = (2 * z[3] + z[2] + z[4]) / 4;
    // Below a count of 2 the turn stops short: nothing goes beyond sampleCount.
    if (written < count && !wavUnit.put(clampToByte(o1))) return false;
    if (written + 1 < count && !wavUnit.put(clampToByte(o2))) return false;
    std::copy(z.begin() + 3, z.begin() + 9, z.begin() + 1);
    written += 2;
  } while (count - 6 > written);

  for (std::int32_t j = 1; j <= 8 && written < count; ++j) {
    z[j] = std::clamp(z[j], 0, 255);
    if (!wavUnit.put(static_cast<std::uint8_t>(z[j]))) return false;
    ++written;
  }
  return wavUnit.flush();
}

bool expandWideBandLinear(Console& console, ByteStream& packedUnit, ByteStream& wavUnit,
                          std::int32_t sampleCount, std::int32_t factor) {
  reportExpandFactor(console, factor);

  std::int32_t from = packedUnit.takeByte();
  std::int32_t to = 0;
  std::int32_t r = 0;
  for (std::int64_t n = 0; n < sampleCount; ++n) {
    // The next stored byte is fetched just before the first sample of its group.
    if (r == 0) to = packedUnit.takeByte();
    const std::int32_t value = from + (to - from) * r / factor;
    if (!wavUnit.put(clampToByte(value))) return false;
    if (++r == factor) {
      r = 0;
      from = to;
    }
  }
  return wavUnit.flush();
}

}  // namespace quillo
