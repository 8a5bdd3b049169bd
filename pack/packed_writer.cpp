#include "pack/packed_writer.h"

#include <algorithm>
#include <array>

#include "analysis/wav_source.h"
#include "io/io_failure.h"
#include "pack/narrow_band_packer.h"
#include "format/packed_format.h"
#include "pack/wide_band_decimator.h"

namespace quillo {

namespace {

constexpr std::int32_t halfTransform = fftLength / 2;
constexpr std::int32_t maxHalvings = 7;

// Twice the width of `bins` survey bins in hertz, truncated: bins * 8000 / 512.
std::int32_t twiceHz(std::int32_t bins) { return bins * sampleRateHz / halfTransform; }

// Header fields and the trailer go to the device at once, so that a failure shows at
// the very field that could not be written.
bool writeField(ByteStream& packedUnit, const std::uint8_t* bytes, std::size_t size) {
  return packedUnit.writeNow(bytes, size);
}

bool writeField(ByteStream& packedUnit, std::int32_t value) {
  const std::array<std::uint8_t, 4> bytes = encodeInt32(value);
  return writeField(packedUnit, bytes.data(), bytes.size());
}

bool writeField(ByteStream& packedUnit, std::uint8_t character) {
  return writeField(packedUnit, &character, 1);
}

}  // namespace

PackPlan planPacking(std::int32_t passbandLowBin, std::int32_t passbandHighBin) {
  PackPlan plan;
  // The survey's edges are at least bin 1, so T1 is at least 15; the guard only keeps a
  // caller's zero from dividing by zero.
  const std::int32_t t1 = std::max(twiceHz(passbandHighBin), 1);
  // The quotient lies in 1 ... 8000 and is truncated toward zero.
  plan.wideFactor = static_cast<std::int32_t>(double{sampleRateHz} / t1);
  if (plan.wideFactor == 1) {
    plan.refused = true;
    return plan;
  }

  plan.narrowBand = 2 * passbandLowBin >= passbandHighBin;
  if (!plan.narrowBand) {
    plan.packFactor = plan.wideFactor;
    return plan;
  }

  plan.centerBin = (passbandLowBin + passbandHighBin) / 2;
  const std::int32_t t2 = twiceHz(passbandHighBin - passbandLowBin);
  // Formed in double, kept as a 32-bit float; a zero width gives infinity, which the
  // cap on the halvings turns into the largest factor.
  float packRatio = static_cast<float>(double{sampleRateHz} / t2);
  std::int32_t packFactor = 1;
  std::int32_t halvings = 0;
  while (packRatio >= 2.0f) {
    ++halvings;
    packRatio = static_cast<float>(packRatio / 2.0);
    packFactor *= 2;
    if (halvings == maxHalvings) break;
  }
  plan.packFactor = packFactor;
  return plan;
}

std::int64_t packedFileSize(const PackPlan& plan, std::int32_t sampleCount) {
  const std::int64_t count = std::max(sampleCount, 0);
  if (plan.narrowBand) {
    return packed::narrowBodyOffset + 2 * (count / plan.packFactor + 1) + packed::narrowTailSize +
           packed::trailerSize;
  }
  // Every wide band is stored at factor 2, whatever factor its plan named.
  return packed::wideBodyOffset + count / 2 + packed::trailerSize;
}

PackStatus writePackedFile(ByteStream& wavUnit, ByteStream& packedUnit, const PackPlan& plan,
                           std::int32_t sampleCount, const TwiddleTable& twiddles,
                           const Kernels& kernels, PackEvents& events, std::int32_t jobs) {
  if (!writeField(packedUnit, sampleCount)) return PackStatus::headerWriteFailed;

  // A failed rewind leaves the source at its end, and the unchecked read then reports it.
  wavUnit.rewind();
  WavHeader header;
  wavUnit.take(header.bytes.data(), header.bytes.size());
  if (!writeField(packedUnit, header.bytes.data(), header.bytes.size())) {
    return PackStatus::headerWriteFailed;
  }

  bool written = false;
  try {
    if (plan.narrowBand) {
      if (!writeField(packedUnit, packed::narrowMode)) return PackStatus::headerWriteFailed;
      events.narrowBandChosen();
      if (!writeField(packedUnit, plan.centerBin) || !writeField(packedUnit, plan.packFactor)) {
        return PackStatus::headerWriteFailed;
      }
      events.narrowFactorChosen(plan.packFactor);
      written = packNarrowBand(wavUnit, packedUnit, sampleCount, plan.centerBin,
                                       plan.packFactor, twiddles, kernels, jobs);
    } else {
      if (!writeField(packedUnit, packed::wideMode)) return PackStatus::headerWriteFailed;
      if (plan.wideFactor == 2) {
        written = decimateByTwo(events, wavUnit, packedUnit, sampleCount, kernels);
      } else if (plan.wideFactor == 3) {
        written = decimateByThree(events, wavUnit, packedUnit, sampleCount, kernels);
      } else {
        written = decimateByFour(events, wavUnit, packedUnit, sampleCount, kernels);
      }
    }
  } catch (const IoLayerFailure&) {
    // The source ended early or failed. The bytes made from the samples before it were
    // written before that read in the file's own order: when they cannot all be
    // written, that write failed first, and the disk is full.
    if (!packedUnit.flush()) return PackStatus::bodyWriteFailed;
    throw;
  }
  if (!written) return PackStatus::bodyWriteFailed;

  std::array<std::uint8_t, packed::trailerSize> trailer;
  trailer.fill(packed::zeroByte);
  if (!writeField(packedUnit, trailer.data(), trailer.size())) return PackStatus::headerWriteFailed;
  return PackStatus::complete;
}

}  // namespace quillo
