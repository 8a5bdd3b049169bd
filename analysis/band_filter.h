#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernels/band_filter.h"

namespace quillo {

// A band asked for in whole hertz, 0 <= lowHz < highHz <= 4000.
struct Band {
  std::int32_t lowHz = 0;
  std::int32_t highHz = 0;
  bool operator==(const Band&) const = default;
};

// How sharp every band filter is: the response falls from the band's edge to at least
// bandStopDb below the band within bandTransitionHz on either side.
inline constexpr std::int32_t bandTransitionHz = 25;
inline constexpr double bandStopDb = 70.0;

// A linear-phase band-pass filter of odd length 2 * half + 1, as exact integers: the taps
// are the designed response times 2^shift, rounded to nearest. Only the middle tap and
// one side are kept (the other side is its mirror): taps[k] is the weight of the samples
// k before and k after the middle, k = 0 ... half. The scale is chosen so that no sum of
// 8-bit samples times the taps can leave a signed 32-bit integer, whatever the samples.
struct BandFilter {
  Band band;
  std::int32_t half = 0;
  std::int32_t shift = 0;
  std::vector<std::int32_t> taps;
};

// Designs the filter for a band: a Kaiser-windowed difference of two ideal low-passes with
// their cut-offs half a transition outside the band. Every value is formed with additions,
// multiplications, divisions and square roots in double only (its own sine and Bessel
// series, no library functions whose last bit may differ), so the taps are the same on
// every machine. An invalid band gives an empty filter (no taps).
BandFilter designBandFilter(const Band& band);

// The sine and cosine of x radians by their Taylor series, after reducing x to -pi ... pi
// with floor and one product: additions, multiplications and divisions only, so the same
// bits on every machine with IEEE doubles (a library's sine may differ in its last bit),
// for decisions that the packed bytes depend on. Accurate to about 1e-15 for |x| below 1e6.
double seriesSin(double x);
double seriesCos(double x);

// Whether a band can be used, and if not, why.
enum class BandCheck {
  valid,
  notWholeHertz,  // the text is not LO-HI in decimal digits
  outside,        // an edge below 0 or above 4000 Hz
  empty,          // LO not below HI
};
BandCheck checkBand(const Band& band);

// Parses "LO-HI" (whole hertz, decimal digits only, at most nine of them each) into
// `band`; anything but valid leaves it as it was. `band` holds the edges read (before
// the check) for outside and empty.
BandCheck parseBand(const std::string& text, Band& band);

// One filtered value as an 8-bit sample: v = acc x scale, formed in double, rounded to the
// nearest integer with halves rounded up (floor(v + 0.5)), clamped to -128 ... 127 and
// offset by 128.
std::uint8_t bandSampleByte(std::int32_t acc, double scale);

}  // namespace quillo
