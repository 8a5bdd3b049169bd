// What --band keeps, measured: generated slots at 12 kHz 16-bit (keyed tones, steady
// neighbours and a weak tone in noise) packed with a band around the weak tone and
// unpacked, band-limited, at 12 kHz 16-bit, for bands centred at 500 to 3500 Hz and the
// widths of factors 4 to 128. The weak tone keeps its in-band SNR within 0.5 dB of the
// source's (itself, not an 8-bit conversion of it) and its frequency within 1 Hz; every
// other tone and every image outside the band is at least 70 dB below it.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/band_limiting_sink.h"
#include "analysis/band_passed_source.h"
#include "analysis/spectrum_survey.h"
#include "analysis/wav_source.h"
#include "audio/converting_source.h"
#include "audio/resampling_sink.h"
#include "io/memory_file_system.h"
#include "pack/band_plan.h"
#include "tests/support/audio_files.h"
#include "tests/support/kernel_params.h"
#include "tests/support/twiddles.h"
#include "unpack/packed_reader.h"

namespace quillo {
namespace {

using testing::Bytes;

constexpr int rate = 12000;
constexpr std::int64_t frames = 12 * rate;
// The stretch measured: 2^17 samples from the first second on.
constexpr std::size_t fftSize = 1 << 17;
constexpr std::size_t measureFrom = rate;

// A plain radix-2 transform, in place.
void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> v = 1.0;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> t = a[i + k + len / 2] * v;
        a[i + k + len / 2] = a[i + k] - t;
        a[i + k] += t;
        v *= w;
      }
    }
  }
}

// The Blackman-Harris windowed power spectrum of the measured stretch, bin spacing
// 12000 / 2^17 Hz.
struct Spectrum {
  std::vector<double> power;
  double binHz = static_cast<double>(rate) / fftSize;

  explicit Spectrum(const std::vector<double>& samples) {
    std::vector<std::complex<double>> a(fftSize);
    for (std::size_t i = 0; i < fftSize; ++i) {
      const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / fftSize;
      const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
      a[i] = w * (measureFrom + i < samples.size() ? samples[measureFrom + i] : 0.0);
    }
    fft(a);
    power.resize(fftSize / 2);
    for (std::size_t i = 0; i < power.size(); ++i) power[i] = std::norm(a[i]);
  }
  std::size_t bin(double hz) const { return static_cast<std::size_t>(std::lround(hz / binHz)); }
  // The largest power within 0.4 Hz of f (the window's main lobe).
  double at(double hz) const {
    double best = 0.0;
    for (std::size_t i = bin(hz - 0.4); i <= bin(hz + 0.4) && i < power.size(); ++i) best = std::max(best, power[i]);
    return best;
  }
  // The mean power of the bins in low ... high Hz more than 2 Hz from `skip`.
  double noise(double low, double high, double skip) const {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = bin(low); i <= bin(high); ++i) {
      if (std::fabs(static_cast<double>(i) * binHz - skip) <= 2.0) continue;
      sum += power[i];
      ++count;
    }
    return sum / static_cast<double>(count);
  }
  // The frequency of the strongest bin in low ... high Hz.
  double strongest(double low, double high) const {
    std::size_t best = bin(low);
    for (std::size_t i = bin(low); i <= bin(high); ++i) if (power[i] > power[best]) best = i;
    return static_cast<double>(best) * binHz;
  }
};

double db(double ratio) { return 10.0 * std::log10(ratio); }

struct Slot {
  Band band;
  double weakHz = 0;
  std::vector<double> others;  // the frequencies of the other tones
};

// The slot's signal: the weak tone, white noise of `noise` rms, and the others; `wantedOnly`
// leaves out everything but the weak tone and the noise (the source's own in-band SNR).
double slotValue(const Slot& slot, std::int64_t frame, double noise, bool wantedOnly, testing::NoiseSource& random) {
  const double t = static_cast<double>(frame) / rate;
  double v = 0.02 * std::sin(2 * std::numbers::pi * slot.weakHz * t) + noise * std::sqrt(3.0) * random.next();
  if (wantedOnly) return v;
  for (std::size_t i = 0; i < slot.others.size(); ++i) {
    double level = 0.04;  // 6 dB above the weak tone
    if (i >= 2) {
      // Keyed: half a second on, half off, with 10 ms raised-cosine edges.
      const double phase = std::fmod(t + 0.1 * static_cast<double>(i), 1.0);
      const double edge = 0.01;
      double key = phase < 0.5 ? 1.0 : 0.0;
      if (phase < edge) key = 0.5 - 0.5 * std::cos(std::numbers::pi * phase / edge);
      if (phase >= 0.5 && phase < 0.5 + edge) key = 0.5 + 0.5 * std::cos(std::numbers::pi * (phase - 0.5) / edge);
      level = 0.15 * key;
    }
    v += level * std::sin(2 * std::numbers::pi * slot.others[i] * t + static_cast<double>(i));
  }
  return v;
}

struct Result {
  BandPlan plan;
  PackedHeader header;
  std::vector<double> samples;  // at 12000 Hz
};

// Packs the slot with --band's chain and unpacks it band-limited at 12000 Hz 16-bit.
Result packAndUnpack(const Slot& slot, double noise, const Kernels& kernels) {
  testing::NoiseSource random(17);
  testing::RecordingPlan recordingPlan;
  recordingPlan.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  recordingPlan.sampleRate = rate;
  recordingPlan.frames = frames;
  recordingPlan.signal = [&](std::int64_t frame, int) { return slotValue(slot, frame, noise, false, random); };
  const Bytes wav = testing::writeRecording(recordingPlan);

  Result result;
  ConvertingSourceResult opened = ConvertingSource::openMemory(std::make_shared<const Bytes>(wav));
  EXPECT_TRUE(opened.source);
  if (!opened.source) return result;
  ByteStream source(std::move(opened.source), "slot");
  const BandFilter filter = designBandFilter(slot.band);
  const BandScan scan = scanBand(source, filter);
  EXPECT_TRUE(source.rewind());
  ByteStream passed(std::make_unique<BandPassedSource>(std::move(source), filter, scan), "slot");
  WavHeader header;
  EXPECT_TRUE(readWavHeader(passed, header));
  SurveyEvents quiet;
  const TwiddleTable& twiddles = testing::builtTwiddles();
  SurveyReport report;
  surveySource(passed, quiet, twiddles, kernels, report);
  EXPECT_EQ(report.sampleCount, scan.sampleCount);

  result.plan = planBandPacking(slot.band);
  EXPECT_FALSE(result.plan.plan.refused);
  if (result.plan.plan.refused) return result;
  auto packedFile = makeMemoryFile();
  {
    ByteStream out(makeMemoryDevice(packedFile), "slot.QLO");
    PackEvents events;
    EXPECT_EQ(writePackedFile(passed, out, result.plan.plan, report.sampleCount, twiddles, kernels, events),
              PackStatus::complete);
    EXPECT_TRUE(out.close());
  }

  ByteStream packedUnit(makeMemoryDevice(packedFile), "slot.QLO");
  EXPECT_EQ(readPackedHeader(packedUnit, result.header), HeaderStage::complete);
  auto wavFile = makeMemoryFile();
  ResamplingSinkResult sink = ResamplingSink::toMemory(wavFile, {rate, 16});
  EXPECT_TRUE(sink.sink);
  double low = 0, high = 0;
  const bool narrow = result.header.packMode == 'N';
  keptBand(narrow, result.header.centerBin, result.header.packFactor, low, high);
  const Band kept{static_cast<std::int32_t>(std::floor(low)), static_cast<std::int32_t>(std::ceil(high))};
  {
    ByteStream out(std::make_unique<BandLimitingSink>(std::move(sink.sink), designBandFilter(kept),
                                                      narrow ? 2 * result.header.packFactor : 0),
                   "slot.WAV");
    EXPECT_TRUE(out.write(result.header.wavHeader.bytes.data(), result.header.wavHeader.bytes.size()));
    EXPECT_TRUE(unpackBody(packedUnit, out, result.header, result.header.centerBin, twiddles, kernels));
    EXPECT_TRUE(out.close());
  }
  result.samples = testing::readRecording(wavFile->bytes).samples;
  return result;
}

class BandQuality : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(BandQuality, KeepsTheWeakToneAndNothingElse) {
  const auto [centre, factor] = GetParam();
  const int width = 4000 / factor - 4;
  Slot slot;
  slot.band = {centre - width / 2, centre + width / 2};
  slot.weakHz = centre + 3;
  // Steady neighbours 150 Hz outside the band, keyed tones far away.
  for (double f : {slot.band.lowHz - 150.0, slot.band.highHz + 150.0, centre - 700.0 - width / 2.0, centre + 650.0 + width / 2.0}) {
    if (f > 60 && f < 3940) slot.others.push_back(f);
  }
  const Kernels& kernels = testing::testKernels();

  // In noise: the SNR in the band and the frequency.
  const double noise = 0.02;
  const Result noisy = packAndUnpack(slot, noise, kernels);
  ASSERT_FALSE(noisy.samples.empty());
  SCOPED_TRACE(std::string(noisy.header.packMode == 'N' ? "narrow" : "wide") + " factor " +
               std::to_string(noisy.header.packMode == 'N' ? noisy.header.packFactor : 2) + " centre bin " +
               std::to_string(noisy.header.centerBin));
  ASSERT_EQ(noisy.samples.size(), static_cast<std::size_t>(frames));
  std::vector<double> wanted(static_cast<std::size_t>(frames));
  testing::NoiseSource random(17);
  for (std::int64_t i = 0; i < frames; ++i) wanted[static_cast<std::size_t>(i)] = slotValue(slot, i, noise, true, random);
  const Spectrum source(wanted), got(noisy.samples);
  const double low = slot.band.lowHz, high = slot.band.highHz;
  // The noise beside the tone: the middle half of the band, where the packer's smoothing
  // leaves the level as it was (it falls by up to 1.5 dB towards the band's edges).
  const double quarter = (high - low) / 4;
  const double sourceSnr = db(source.at(slot.weakHz) / source.noise(centre - quarter, centre + quarter, slot.weakHz));
  const double gotSnr = db(got.at(slot.weakHz) / got.noise(centre - quarter, centre + quarter, slot.weakHz));
  EXPECT_NEAR(gotSnr, sourceSnr, 0.5) << "in-band SNR per bin, dB";
  EXPECT_NEAR(got.strongest(low, high), slot.weakHz, 1.0);

  // The other tones and the images outside the band: inside it, the noise is far above
  // anything a 70 dB measure could see.
  const Result& clean = noisy;
  const Spectrum& quiet = got;
  const double tone = quiet.at(slot.weakHz);
  std::vector<double> unwanted = slot.others;
  if (clean.header.packMode == 'N') {
    const double pairRate = 8000.0 / clean.header.packFactor;
    const double fc = clean.header.centerBin * 7.8125;
    double folded = std::fmod(-(slot.weakHz + fc), pairRate);
    if (folded > pairRate / 2) folded -= pairRate;
    if (folded < -pairRate / 2) folded += pairRate;
    for (int m = -3; m <= 3; ++m) {
      if (m != 0) unwanted.push_back(slot.weakHz + m * pairRate);  // the copies
      unwanted.push_back(fc + folded + m * pairRate);              // the mirror, folded
    }
  } else {
    unwanted.push_back(4000.0 - slot.weakHz);  // the wide band's mirror
  }
  for (double f : unwanted) {
    if (f < 5.0 || f > 5995.0 || (f > low - 25 && f < high + 25)) continue;
    EXPECT_LT(db(quiet.at(f) / tone), -70.0) << "at " << f << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(CentresAndFactors, BandQuality,
                         ::testing::Combine(::testing::Values(500, 1500, 2500, 3500),
                                            ::testing::Values(4, 8, 16, 32, 64, 128)),
                         [](const auto& param) {
                           return std::to_string(std::get<0>(param.param)) + "Hz_factor" +
                                  std::to_string(std::get<1>(param.param));
                         });

}  // namespace
}  // namespace quillo
