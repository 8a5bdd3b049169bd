// The sink that band-limits an unpacked recording for players and decoders.
#include "analysis/band_limiting_sink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "io/memory_file_system.h"
#include "tests/support/recording.h"

namespace quillo {
namespace {

using testing::Bytes;

// The amplitude of the component at f Hz of signed samples, Blackman-Harris windowed so
// that a strong tone far away does not leak into it.
double amplitudeAt(const Bytes& bytes, std::size_t from, std::size_t to, double hz) {
  double re = 0, im = 0, weights = 0;
  const double n = static_cast<double>(to - from);
  for (std::size_t i = from; i < to; ++i) {
    const double x = 2.0 * std::numbers::pi * static_cast<double>(i - from) / n;
    const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    const double a = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / 8000.0;
    re += w * (bytes[i] - 128.0) * std::cos(a);
    im -= w * (bytes[i] - 128.0) * std::sin(a);
    weights += w;
  }
  return 2.0 * std::sqrt(re * re + im * im) / weights;
}

Bytes through(const Bytes& recording, const Band& band, std::int32_t advance, std::size_t chunk) {
  auto file = makeMemoryFile();
  {
    BandLimitingSink sink(makeMemoryDevice(file), designBandFilter(band), advance);
    for (std::size_t at = 0; at < recording.size(); at += chunk) {
      const std::size_t n = std::min(chunk, recording.size() - at);
      EXPECT_EQ(sink.writeSome(recording.data() + at, n), static_cast<std::int64_t>(n));
    }
    EXPECT_TRUE(sink.close());
  }
  return file->bytes;
}

TEST(BandLimitingSink, KeepsTheBandAtUnitGainAndTakesTheCopiesAway) {
  // A tone in the band and two copies of it 250 Hz away, 40 dB down, as a factor-32
  // unpacking leaves them, and a mirror at 4000 - f.
  const Bytes samples = testing::synthesize(48000, [](std::int32_t j) {
    return testing::toneValue(j, 703, 100) + testing::toneValue(j, 453, 1) + testing::toneValue(j, 953, 1) +
           testing::toneValue(j, 3297, 2);
  });
  const Bytes recording = testing::makeRecording(samples);
  for (std::size_t chunk : {std::size_t{1}, std::size_t{1000}, std::size_t{70000}}) {
    SCOPED_TRACE(chunk);
    const Bytes out = through(recording, {641, 765}, 0, chunk);
    ASSERT_EQ(out.size(), recording.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 58, recording.begin()));
    const std::size_t from = 58 + 2000, to = out.size() - 2000;
    const double kept = amplitudeAt(out, from, to, 703);
    EXPECT_NEAR(kept, 100.0, 0.5);
    for (double copy : {453.0, 953.0, 3297.0}) {
      EXPECT_LT(20 * std::log10(amplitudeAt(out, from, to, copy) / kept), -70.0) << copy;
    }
  }
}

TEST(BandLimitingSink, TakesOutTheDelayItIsGiven) {
  // A click at sample 10000 comes out `advance` samples earlier, as many samples as went in.
  Bytes samples(20000, 128);
  for (int j = -40; j <= 40; ++j) {
    samples[static_cast<std::size_t>(10000 + j)] = static_cast<std::uint8_t>(128 + std::lround(100 * std::cos(2 * std::numbers::pi * 1000 * j / 8000.0) * std::exp(-j * j / 200.0)));
  }
  for (std::int32_t advance : {0, 64, 256}) {
    SCOPED_TRACE(advance);
    const Bytes out = through(testing::makeRecording(samples), {800, 1200}, advance, 4096);
    ASSERT_EQ(out.size(), samples.size() + 58);
    std::size_t loudest = 0;
    for (std::size_t i = 58; i < out.size(); ++i) {
      if (std::abs(out[i] - 128) > std::abs(out[loudest] - 128)) loudest = i;
    }
    EXPECT_EQ(static_cast<std::int64_t>(loudest) - 58, 10000 - advance);
  }
}

TEST(BandLimitingSink, AFullDiskFailsAWriteOrTheClose) {
  const Bytes recording = testing::makeRecording(testing::tone(30000, 700, 50));
  for (std::int64_t limit : {10, 58, 5000, 29000}) {
    SCOPED_TRACE(limit);
    auto file = makeMemoryFile({}, limit);
    BandLimitingSink sink(makeMemoryDevice(file), designBandFilter({600, 800}));
    bool failed = sink.writeSome(recording.data(), recording.size()) < 0;
    failed = !sink.close() || failed;
    EXPECT_TRUE(failed);
  }
}

}  // namespace
}  // namespace quillo
