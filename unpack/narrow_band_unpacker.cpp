#include "unpack/narrow_band_unpacker.h"

namespace quillo {

bool unpackNarrowBand(ByteStream&, ByteStream&, std::int32_t, std::int32_t, std::int32_t,
                      const TwiddleTable&) {
  return false;
}

void interpolateSample(std::int32_t, float*, float*, std::int32_t) {}

}  // namespace quillo
