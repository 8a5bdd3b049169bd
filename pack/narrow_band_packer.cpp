#include "pack/narrow_band_packer.h"

namespace quillo {

bool packNarrowBand(ByteStream&, ByteStream&, std::int32_t, std::int32_t, std::int32_t,
                    const TwiddleTable&) {
  return false;
}

std::int32_t triangleFilterByte(const float*, std::int32_t) { return 128; }

}  // namespace quillo
