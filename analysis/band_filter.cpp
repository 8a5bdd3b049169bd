#include "analysis/band_filter.h"

#include <algorithm>
#include <cmath>

#include "format/sampling.h"

namespace quillo {

namespace {

constexpr double pi = 3.141592653589793238462643383279502884;
// The Kaiser window's shape and the length it needs for bandStopDb within the
// transition, with 6 dB in hand: at 0 and 4000 Hz the transitions of a band and of its
// mirror meet, and the taps are rounded:
// beta = 0.1102 (A - 8.7), length = (A - 7.95) / (2.285 x 2 pi x transition / rate) + 1.
constexpr double designDb = bandStopDb + 6.0;
constexpr double kaiserBeta = 0.1102 * (designDb - 8.7);
constexpr std::int32_t largestSum = 2147483647;
constexpr std::int32_t largestSample = 128;  // |s - 128| for a byte s

// sin(x) for x in -pi ... pi by its series.
double reducedSin(double x) {
  const double x2 = x * x;
  double term = x;
  double sum = x;
  for (int n = 1; n <= 30; ++n) {
    term = -term * x2 / static_cast<double>((2 * n) * (2 * n + 1));
    sum = sum + term;
  }
  return sum;
}

// sin(2 pi num / den) for whole numbers: the turn is reduced exactly in integers, and the
// rest is a Taylor series in double, the same bits wherever IEEE doubles are.
double sinTurns(std::int64_t num, std::int64_t den) {
  num %= den;
  if (num < 0) num += den;
  if (2 * num > den) num -= den;  // now -den/2 ... den/2: the angle lies in -pi ... pi
  return reducedSin(2.0 * pi * static_cast<double>(num) / static_cast<double>(den));
}

// The modified Bessel function I0 by its power series, a fixed number of terms.
double besselI0(double x) {
  const double q = x * x / 4.0;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k <= 60; ++k) {
    term = term * q / static_cast<double>(k * k);
    sum = sum + term;
  }
  return sum;
}

// The number of taps on each side of the middle one.
std::int32_t halfLength() {
  const double transition = 2.0 * pi * bandTransitionHz / sampleRateHz;
  const double length = (designDb - 7.95) / (2.285 * transition) + 1.0;
  return static_cast<std::int32_t>(std::ceil(length / 2.0));
}

}  // namespace

double seriesSin(double x) {
  const double turns = std::floor(x / (2.0 * pi) + 0.5);
  return reducedSin(x - turns * (2.0 * pi));
}

double seriesCos(double x) { return seriesSin(x + pi / 2.0); }

BandCheck checkBand(const Band& band) {
  const std::int32_t top = sampleRateHz / 2;
  if (band.lowHz < 0 || band.lowHz > top || band.highHz < 0 || band.highHz > top) return BandCheck::outside;
  if (band.lowHz >= band.highHz) return BandCheck::empty;
  return BandCheck::valid;
}

BandCheck parseBand(const std::string& text, Band& band) {
  const auto dash = text.find('-');
  if (dash == std::string::npos) return BandCheck::notWholeHertz;
  std::int64_t edges[2] = {0, 0};
  const std::string parts[2] = {text.substr(0, dash), text.substr(dash + 1)};
  for (int i = 0; i < 2; ++i) {
    if (parts[i].empty() || parts[i].size() > 9) return BandCheck::notWholeHertz;
    for (char c : parts[i]) {
      if (c < '0' || c > '9') return BandCheck::notWholeHertz;
      edges[i] = edges[i] * 10 + (c - '0');
    }
  }
  // Nine digits at most: both fit 32 bits.
  const Band asked{static_cast<std::int32_t>(edges[0]), static_cast<std::int32_t>(edges[1])};
  band = asked;
  return checkBand(asked);
}

BandFilter designBandFilter(const Band& band) {
  BandFilter filter;
  filter.band = band;
  if (checkBand(band) != BandCheck::valid) return filter;
  const std::int32_t half = halfLength();
  filter.half = half;

  // The cut-offs in half hertz, half a transition outside the band, kept in 0 ... 4000 Hz:
  // a band from 0 Hz is a low-pass, one up to 4000 Hz a high-pass.
  const std::int64_t rateHalves = 2 * sampleRateHz;
  const std::int64_t lowCut = std::max<std::int64_t>(2 * band.lowHz - bandTransitionHz, 0);
  const std::int64_t highCut = std::min<std::int64_t>(2 * band.highHz + bandTransitionHz, sampleRateHz);

  std::vector<double> h(static_cast<std::size_t>(half) + 1);
  h[0] = 2.0 * static_cast<double>(highCut - lowCut) / static_cast<double>(rateHalves);
  const double windowScale = besselI0(kaiserBeta);
  for (std::int32_t m = 1; m <= half; ++m) {
    // The ideal band-pass: (sin(2 pi f2 m / rate) - sin(2 pi f1 m / rate)) / (pi m).
    const double ideal = (sinTurns(highCut * m, rateHalves) - sinTurns(lowCut * m, rateHalves)) /
                         (pi * static_cast<double>(m));
    const double r = static_cast<double>(m) / static_cast<double>(half);
    const double window = besselI0(kaiserBeta * std::sqrt(1.0 - r * r)) / windowScale;
    h[static_cast<std::size_t>(m)] = ideal * window;
  }

  // The largest scale whose taps keep every sum of samples within 32 bits.
  double magnitude = std::fabs(h[0]);
  for (std::int32_t m = 1; m <= half; ++m) magnitude += 2.0 * std::fabs(h[static_cast<std::size_t>(m)]);
  std::int32_t shift = 30;
  std::vector<std::int32_t> taps(h.size());
  for (; shift > 0; --shift) {
    const double scale = std::ldexp(1.0, shift);
    if (magnitude * scale * largestSample > largestSum * 0.999) continue;
    double total = 0.0;
    for (std::size_t m = 0; m < h.size(); ++m) {
      taps[m] = static_cast<std::int32_t>(std::floor(h[m] * scale + 0.5));
      total += (m == 0 ? 1.0 : 2.0) * std::fabs(static_cast<double>(taps[m]));
    }
    if (total * largestSample <= largestSum) break;
  }
  filter.shift = shift;
  filter.taps = std::move(taps);
  return filter;
}

std::uint8_t bandSampleByte(std::int32_t acc, double scale) {
  double v = std::floor(static_cast<double>(acc) * scale + 0.5);
  if (v < -128.0) v = -128.0;
  if (v > 127.0) v = 127.0;
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(v) + silenceByte);
}

}  // namespace quillo
