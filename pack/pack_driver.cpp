#include "pack/pack_driver.h"

#include <algorithm>
#include <array>

#include "analysis/wav_source.h"
#include "pack/narrow_band_packer.h"
#include "pack/packed_format.h"
#include "pack/wide_band_decimator.h"

namespace quillo {

namespace {

constexpr std::int32_t samplingRate = 8000;
constexpr std::int32_t halfTransform = 512;
constexpr std::int32_t maxHalvings = 7;

// Twice the width of `bins` survey bins in hertz, truncated: bins * 8000 / 512.
std::int32_t twiceHz(std::int32_t bins) { return bins * samplingRate / halfTransform; }

// Writes one header field or the trailer so that a failure shows at this very write.
void writeField(Run& run, const std::uint8_t* bytes, std::size_t size) {
  if (!run.packedUnit.writeNow(bytes, size)) {
    closeRun(run, {Msg::fileWriteError, Msg::fatalNoDiskSpace});
  }
}

void writeField(Run& run, std::int32_t value) {
  const std::array<std::uint8_t, 4> bytes = encodeInt32(value);
  writeField(run, bytes.data(), bytes.size());
}

void writeField(Run& run, std::uint8_t character) { writeField(run, &character, 1); }

}  // namespace

PackPlan planPacking(std::int32_t passbandLowBin, std::int32_t passbandHighBin) {
  PackPlan plan;
  // The survey's edges are at least bin 1, so T1 is at least 15; the guard only keeps a
  // caller's zero from dividing by zero.
  const std::int32_t t1 = std::max(twiceHz(passbandHighBin), 1);
  // The quotient lies in 1 ... 8000 and is truncated toward zero.
  plan.wideFactor = static_cast<std::int32_t>(8000.0 / t1);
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
  float packRatio = static_cast<float>(8000.0 / t2);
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

void packDriver(Run& run, const SurveyResult& survey) {
  const PackPlan plan = planPacking(survey.passbandLowBin, survey.passbandHighBin);
  if (plan.refused) closeRun(run, {Msg::bandwidthTooLarge, Msg::nothingToDo});

  const std::string name = run.packedName();
  auto device = run.files.createNew(name);
  if (!device) closeRun(run, {Msg::couldNotCreatePacked, Msg::fatalNoDiskSpace});
  run.packedUnit = ByteStream(std::move(device), name);
  run.packedOpenFlag = createdByRun;

  writeField(run, run.sampleCount);

  // The header was read once already, so this second read goes unchecked. A failed
  // rewind leaves the source at its end, and the unchecked read then reports it.
  run.wavUnit.rewind();
  WavHeader header;
  run.wavUnit.take(header.bytes.data(), header.bytes.size());
  writeField(run, header.bytes.data(), header.bytes.size());

  bool written = false;
  if (plan.narrowBand) {
    writeField(run, packed::narrowMode);
    run.console.printMessage(Msg::narrowBandSignal);
    writeField(run, plan.centerBin);
    writeField(run, plan.packFactor);
    run.console.printFormatted(formats::compressingFactor, {std::int64_t{plan.packFactor}});
    written = packNarrowBand(run.wavUnit, run.packedUnit, run.sampleCount, plan.centerBin,
                             plan.packFactor, run.twiddles);
  } else {
    writeField(run, packed::wideMode);
    if (plan.wideFactor == 2) {
      written = decimateByTwo(run.console, run.wavUnit, run.packedUnit, run.sampleCount);
    } else if (plan.wideFactor == 3) {
      written = decimateByThree(run.console, run.wavUnit, run.packedUnit, run.sampleCount);
    } else {
      written = decimateByFour(run.console, run.wavUnit, run.packedUnit, run.sampleCount);
    }
  }
  if (!written) diskFullStop(run);

  std::array<std::uint8_t, packed::trailerSize> trailer;
  trailer.fill(packed::zeroByte);
  writeField(run, trailer.data(), trailer.size());
  closeRun(run, {Msg::packingComplete});
}

}  // namespace quillo
