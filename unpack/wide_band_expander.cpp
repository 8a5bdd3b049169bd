#include "unpack/wide_band_expander.h"

namespace quillo {

bool expandWideBand(Console&, ByteStream&, ByteStream&, std::int32_t) { return false; }
bool expandWideBandLinear(Console&, ByteStream&, ByteStream&, std::int32_t, std::int32_t) {
  return false;
}
void reportExpandFactor(Console&, std::int32_t) {}

}  // namespace quillo
