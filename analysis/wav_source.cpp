/*
 * Takes the header off the stream first, since surveySource counts every byte it reads as a
 * sample.
 */
#include "analysis/wav_source.h"

namespace quillo {

bool readWavHeader(ByteStream& wavUnit, WavHeader& header) {
  return wavUnit.read(header.bytes.data(), header.bytes.size());
}

}  // namespace quillo
