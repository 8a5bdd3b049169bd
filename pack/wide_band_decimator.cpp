#include "pack/wide_band_decimator.h"

namespace quillo {

bool decimateByTwo(Console&, ByteStream&, ByteStream&, std::int32_t) { return false; }
bool decimateByThree(Console&, ByteStream&, ByteStream&, std::int32_t) { return false; }
bool decimateByFour(Console&, ByteStream&, ByteStream&, std::int32_t) { return false; }
void reportReduceFactor(Console&, std::int32_t) {}

}  // namespace quillo
