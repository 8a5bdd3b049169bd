// What the band edges decide: refusal, narrow or wide band, centre bin and factors.
#include <gtest/gtest.h>

#include "pack/packed_writer.h"

namespace quillo {
namespace {

TEST(PlanPacking, BandEdgesDecideModeAndFactors) {
  struct Case {
    std::int32_t low;
    std::int32_t high;
    PackPlan plan;  // refused, narrowBand, wideFactor, centerBin, packFactor
  };
  const Case bands[] = {
      // 256 >= 256 is narrow; T2 = 2000 gives a ratio of 4.0: two halvings.
      {128, 256, {false, true, 2, 192, 4}},
      {127, 256, {false, false, 2, 0, 2}},
      // T1 = 4015: refused before the band's width is looked at.
      {200, 257, {true, false, 1, 0, 0}},
      {1, 512, {true, false, 1, 0, 0}},
      // T2 = 156, ratio 51.28: five halvings.
      {100, 110, {false, true, 4, 105, 32}},
      // Ratio 533.3: the halvings stop at the cap.
      {100, 101, {false, true, 5, 100, 128}},
      {40, 128, {false, false, 4, 0, 4}},
      {50, 160, {false, false, 3, 0, 3}},
      // The edges of the wideFactor ranges: T1 = 2671, 2656, 2015.
      {80, 171, {false, false, 2, 0, 2}},
      {80, 170, {false, false, 3, 0, 3}},
      {60, 129, {false, false, 3, 0, 3}},
      {30, 73, {false, false, 7, 0, 7}},
  };
  for (const Case& c : bands) {
    EXPECT_EQ(planPacking(c.low, c.high), c.plan) << c.low << " ... " << c.high;
  }

  // Bandwidth in bins against the narrow-band factor, at the top of the narrow range.
  struct Width {
    std::int32_t bins;
    std::int32_t packFactor;
  };
  const Width widths[] = {{1, 128},  {4, 128}, {5, 64},  {8, 64},  {9, 32},  {16, 32},
                          {17, 16},  {32, 16}, {33, 8},  {64, 8},  {65, 4},  {128, 4}};
  for (const Width& w : widths) {
    const std::int32_t low = 256 - w.bins;
    EXPECT_EQ(planPacking(low, 256), (PackPlan{false, true, 2, (low + 256) / 2, w.packFactor}))
        << "d = " << w.bins;
  }
}

}  // namespace
}  // namespace quillo
