#pragma once

#include <array>
#include <cstdint>

#include "format/sampling.h"

namespace quillo {

// Where things are, for whoever reads a picture back (in pixels, from the top left; an
// SVG has the same size in px).
namespace plot_layout {

inline constexpr int width = 1000;
inline constexpr int height = 700;

struct Box {
  double left, top, width, height;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

// Both panels share one frequency axis, 0 Hz at the left edge of the box to half the
// sampling rate (4000 Hz) at its right edge, linear in between.
inline constexpr Box spectrum{70.0, 44.0, 860.0, 300.0};
inline constexpr Box waterfall{70.0, 392.0, 860.0, 270.0};
inline constexpr double topHz = sampleRateHz / 2.0;
// The spacing of the transform's terms, 7.8125 Hz.
inline constexpr double binHz = binWidthHz;

// The spectrum's vertical axis: dB relative to the strongest bin, from `floorDb` at the
// bottom to `ceilingDb` at the top; anything weaker sits on the floor.
inline constexpr double floorDb = -80.0;
inline constexpr double ceilingDb = 4.0;
// The waterfall's colours run from black at `waterfallFloorDb` below its strongest
// value (and anything weaker, zero included) to white at the strongest.
inline constexpr double waterfallFloorDb = -60.0;

inline constexpr double xOfHz(double hz) { return spectrum.left + spectrum.width * hz / topHz; }
// The centre of survey bin n: term n - 1.
inline constexpr double xOfBin(double bin) { return xOfHz((bin - 1.0) * binHz); }

// The colour of the marker of a bin too strong outside the band; nothing else in
// a picture has it.
inline constexpr std::array<std::uint8_t, 3> crossingRgb{230, 0, 0};

}  // namespace plot_layout

}  // namespace quillo
