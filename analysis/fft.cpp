/*
 * Defines Fft1024 with an empty body: the block stays unchanged.
 */
#include "analysis/fft.h"

namespace quillo {

void Fft1024(SampleBlock&, const TwiddleTable&) {}

}  // namespace quillo
