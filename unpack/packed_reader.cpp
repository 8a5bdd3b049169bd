/*
 * Reads and checks the header of a packed file, then has the body rebuilt by the narrow-band or
 * wide-band code its mode selects. The fields are taken strictly in file order, each from the
 * position the last one left. unpackBody does not check the header itself: it relies on
 * readPackedHeader having reached complete and checkPackedHeader having returned valid.
 */
#include "unpack/packed_reader.h"

#include <algorithm>
#include <array>

#include "io/io_failure.h"
#include "format/packed_format.h"
#include "unpack/narrow_band_unpacker.h"
#include "unpack/wide_band_expander.h"

namespace quillo {

namespace {

bool readInt(ByteStream& packedUnit, std::int32_t& value) {
  std::array<std::uint8_t, 4> bytes{};
  if (!packedUnit.read(bytes.data(), bytes.size())) return false;
  value = decodeInt32(bytes);
  return true;
}

}  // namespace

HeaderStage readPackedHeader(ByteStream& packedUnit, PackedHeader& header) {
  if (!readInt(packedUnit, header.sampleCount)) return HeaderStage::nothing;
  if (!readWavHeader(packedUnit, header.wavHeader)) return HeaderStage::sampleCount;
  if (!packedUnit.readByte(header.packMode)) return HeaderStage::wavHeader;
  if (header.packMode == packed::wideMode) {
    if (!packedUnit.readByte(header.wideFactor)) return HeaderStage::packMode;
  } else if (header.packMode == packed::narrowMode) {
    // A failed centerBin ends the test, so packFactor is read only from the bytes right after it.
    if (!readInt(packedUnit, header.centerBin) || !readInt(packedUnit, header.packFactor)) {
      return HeaderStage::packMode;
    }
  } else {
    // The unknown byte stays in header.packMode, which tells this case from a header cut short.
    return HeaderStage::packMode;
  }
  return HeaderStage::complete;
}

HeaderCheck checkPackedHeader(const PackedHeader& header) {
  if (header.packMode == packed::wideMode) {
    if (header.wideFactor != packed::wideFactorTwo && header.wideFactor != packed::wideFactorThree &&
        header.wideFactor != packed::wideFactorFour) {
      return HeaderCheck::badWideFactor;
    }
    return HeaderCheck::valid;
  }
  if (header.packMode != packed::narrowMode) return HeaderCheck::badPackMode;
  // Outside this range the tracks and the smoothing window would reach past their ends.
  if (header.packFactor < minUnpackFactor || header.packFactor > maxUnpackFactor) {
    return HeaderCheck::badNarrowFactor;
  }
  return HeaderCheck::valid;
}

std::int64_t unpackedFileSize(const PackedHeader& header) {
  // Widened before the addition, so a count near the 32-bit maximum cannot overflow.
  return std::int64_t{std::max(header.sampleCount, 0)} + wavHeaderSize;
}

std::int64_t shiftedCenterBin(std::int32_t centerBin, std::int32_t shiftHz) {
  // Multiplied before dividing to keep precision: 100 Hz gives 102400 / 8000 = 12 bins, -100 Hz
  // gives -12.
  return std::int64_t{centerBin} + std::int64_t{shiftHz} * fftLength / sampleRateHz;
}

bool unpackBody(ByteStream& packedUnit, ByteStream& wavUnit, const PackedHeader& header,
                std::int32_t centerBin, const TwiddleTable& twiddles, const Kernels& kernels) {
  try {
    if (header.packMode == packed::narrowMode) {
      return unpackNarrowBand(packedUnit, wavUnit, header.sampleCount, centerBin,
                              header.packFactor, twiddles, kernels);
    }
    if (header.wideFactor == packed::wideFactorTwo) {
      return expandWideBand(packedUnit, wavUnit, header.sampleCount, kernels);
    }
    // A checked header leaves only '3' and '4' here; subtracting '0' makes them the numbers 3 and
    // 4.
    return expandWideBandLinear(packedUnit, wavUnit, header.sampleCount, header.wideFactor - '0');
  } catch (const IoLayerFailure&) {
    // The packed file ended early or failed. The samples made before it were written
    // before that read in the file's own order: when they cannot all be written, that
    // write failed first, and the disk is full.
    if (!wavUnit.flush()) return false;
    // False is kept for failed writes, so a failed read reaches the caller as the exception.
    throw;
  }
}

}  // namespace quillo
