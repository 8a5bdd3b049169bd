// What a band asked for packs as, worked out here from its edges in hertz.
#include "pack/band_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quillo {
namespace {

enum class Mode { narrow, wide, refused };

struct Case {
  Band band;
  Mode mode;
  std::int32_t factor;  // narrow band only
};

// The largest power of two, 4 ... 128, for which the band fits 4000 / factor Hz.
std::int32_t factorFor(const Band& b) {
  std::int32_t factor = 128;
  while (factor > 1 && static_cast<double>(b.highHz - b.lowHz) > 4000.0 / factor) factor /= 2;
  return factor;
}

TEST(BandPlan, NarrowCentredOnTheBandWideBelow2000HzElseRefused) {
  const Case cases[] = {
      // The largest factor its width allows where the mirror image stays out of the band
      // kept, else a smaller one (1440-1620 would allow 16, 3460-3540 and 40-80 64).
      {{1440, 1620}, Mode::narrow, 4},   {{480, 520}, Mode::narrow, 64},
      {{1000, 1001}, Mode::narrow, 128}, {{1000, 2000}, Mode::narrow, 4},
      {{2470, 2530}, Mode::narrow, 64},  {{3460, 3540}, Mode::narrow, 4},
      {{1001, 2001}, Mode::narrow, 4},   {{40, 80}, Mode::narrow, 32},
      {{3900, 4000}, Mode::refused, 0},  {{500, 1500}, Mode::wide, 0},
      {{0, 300}, Mode::wide, 0},         {{300, 2000}, Mode::wide, 0},
      {{0, 4000}, Mode::refused, 0},     {{2000, 3500}, Mode::refused, 0},
      {{1500, 2600}, Mode::refused, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.band.lowHz) + "-" + std::to_string(c.band.highHz));
    const BandPlan p = planBandPacking(c.band);
    const Mode mode = p.plan.refused ? Mode::refused : p.plan.narrowBand ? Mode::narrow : Mode::wide;
    ASSERT_EQ(mode, c.mode);
    if (c.mode == Mode::refused) {
      // Wider than 1000 Hz: too wide; else no factor keeps the mirror image out.
      EXPECT_EQ(p.refusal, c.band.highHz - c.band.lowHz > 1000 ? BandRefusal::tooWide : BandRefusal::mirrorInBand);
      continue;
    }
    EXPECT_EQ(p.refusal, BandRefusal::none);
    if (c.mode == Mode::wide) {
      EXPECT_EQ(p.plan.wideFactor, 2);
      EXPECT_EQ(p.keptLowHz, c.band.lowHz);
      EXPECT_EQ(p.keptHighHz, c.band.highHz);
      continue;
    }
    EXPECT_EQ(p.plan.packFactor, c.factor);
    EXPECT_LE(c.factor, factorFor(c.band));
    // The carrier, centerBin x 7.8125 Hz, within a bin of the band's middle.
    const double middle = (c.band.lowHz + c.band.highHz) / 2.0;
    EXPECT_LT(std::fabs(p.plan.centerBin * 7.8125 - middle), 7.8125);
    // The band kept is 4000 / factor Hz wide around the carrier (within 0 ... 4000 Hz),
    // so it holds the band asked up to that half bin.
    const double keptMiddle = p.plan.centerBin * 7.8125;
    EXPECT_DOUBLE_EQ(p.keptLowHz, std::max(0.0, keptMiddle - 2000.0 / c.factor));
    EXPECT_DOUBLE_EQ(p.keptHighHz, std::min(4000.0, keptMiddle + 2000.0 / c.factor));
    EXPECT_LE(p.keptLowHz, c.band.lowHz + 7.82);
    EXPECT_GE(p.keptHighHz, std::min(4000.0, c.band.highHz - 7.82));
  }
}

TEST(BandPlan, TheBandAPackedFileKeeps) {
  double low = 0, high = 0;
  keptBand(true, 90, 32, low, high);  // 703.125 Hz +- 62.5 Hz
  EXPECT_DOUBLE_EQ(low, 640.625);
  EXPECT_DOUBLE_EQ(high, 765.625);
  keptBand(true, 2, 4, low, high);  // 15.6 Hz +- 500 Hz, from 0 Hz
  EXPECT_DOUBLE_EQ(low, 0.0);
  EXPECT_DOUBLE_EQ(high, 515.625);
  keptBand(false, 0, 2, low, high);
  EXPECT_DOUBLE_EQ(low, 0.0);
  EXPECT_DOUBLE_EQ(high, 2000.0);
}

}  // namespace
}  // namespace quillo
