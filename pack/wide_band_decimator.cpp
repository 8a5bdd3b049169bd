#include "pack/wide_band_decimator.h"

#include "pack/packed_format.h"

namespace quillo {

void reportReduceFactor(Console& console, std::int32_t factor) {
  console.printFormatted(formats::reduceFactor, {std::int64_t{factor}});
}

bool decimateByTwo(Console& console, ByteStream& wavUnit, ByteStream& packedUnit,
                   std::int32_t sampleCount) {
  reportReduceFactor(console, 2);
  if (!packedUnit.writeNow(&packed::wideFactorTwo, 1)) return false;

  // The first byte is read whatever the count: it starts the first window.
  std::int32_t s1 = wavUnit.takeByte();
  // 64-bit, so that counting one past a sampleCount of 2^31 - 1 cannot overflow.
  std::int64_t consumed = 1;
  for (;;) {
    if (++consumed > sampleCount) break;
    const std::int32_t s2 = wavUnit.takeByte();
    if (++consumed > sampleCount) {
      // An even count ends on a pair: [1 2] / 3, truncated, still within 0 ... 255.
      if (!packedUnit.put(static_cast<std::uint8_t>((s1 + 2 * s2) / 3))) return false;
      break;
    }
    const std::int32_t s3 = wavUnit.takeByte();
    // [1 2 1] / 4 on the raw offset bytes, truncated: at most 1020 / 4 = 255.
    if (!packedUnit.put(static_cast<std::uint8_t>((s1 + 2 * s2 + s3) / 4))) return false;
    s1 = s3;
  }
  return packedUnit.flush();
}

bool decimateByThree(Console& console, ByteStream& wavUnit, ByteStream& packedUnit,
                     std::int32_t sampleCount) {
  reportReduceFactor(console, 3);
  console.printMessage(Msg::factor3NotImplemented);
  console.printMessage(Msg::usingPackFactor2);
  return decimateByTwo(console, wavUnit, packedUnit, sampleCount);
}

bool decimateByFour(Console& console, ByteStream& wavUnit, ByteStream& packedUnit,
                    std::int32_t sampleCount) {
  reportReduceFactor(console, 4);
  console.printMessage(Msg::factor4NotImplemented);
  console.printMessage(Msg::usingPackFactor2);
  return decimateByTwo(console, wavUnit, packedUnit, sampleCount);
}

}  // namespace quillo
