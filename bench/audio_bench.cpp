// The audio front end: converting a recording as the pack reads it (the opening pass,
// the survey's pass and the packer's pass), reported as seconds per hour of recording;
// and the resamplers it could use, 48 kHz to 8 kHz, with their quality as counters.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <soxr.h>
#ifdef QUILLO_HAVE_SAMPLERATE
#include <samplerate.h>
#endif

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/converting_source.h"
#include "audio/sndfile_output.h"

namespace quillo {
namespace {

constexpr int benchSeconds = 60;

// A minute of a 710 Hz carrier with a little noise, 16-bit, at `rate` with `channels`.
std::shared_ptr<const std::vector<std::uint8_t>> recording(int rate, int channels) {
  static std::map<std::pair<int, int>, std::shared_ptr<const std::vector<std::uint8_t>>> made;
  auto& slot = made[{rate, channels}];
  if (slot) return slot;
  auto file = makeMemoryFile();
  {
    SndfileOutput output(file);
    SF_INFO info{};
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    info.channels = channels;
    info.samplerate = rate;
    SNDFILE* sound = output.openSndfile(info);
    std::vector<short> block(static_cast<std::size_t>(4096 * channels));
    std::uint32_t state = 12345;
    for (std::int64_t first = 0; first < static_cast<std::int64_t>(benchSeconds) * rate; first += 4096) {
      for (std::size_t i = 0; i < block.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const double t = static_cast<double>(first + static_cast<std::int64_t>(i) / channels) / rate;
        const double v = 8000.0 * std::sin(2.0 * std::numbers::pi * 710.0 * t) + (state >> 24) - 128.0;
        block[i] = static_cast<short>(std::lrint(v));
      }
      sf_writef_short(sound, block.data(), 4096);
    }
    sf_close(sound);
  }
  slot = std::make_shared<const std::vector<std::uint8_t>>(std::move(file->bytes));
  return slot;
}

void perHour(benchmark::State& state) {
  // Seconds of work per hour of recording: the time of one iteration times 3600 / 60.
  state.counters["sPerHour"] = benchmark::Counter(
      static_cast<double>(benchSeconds) / 3600.0,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: the source rate, the channels, the passes read after opening (the pack
// reads 2: the survey's and the packer's; 0 times the opening pass alone).
void BM_ConvertForPacking(benchmark::State& state) {
  const auto bytes = recording(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (auto _ : state) {
    auto opened = ConvertingSource::openMemory(bytes);
    if (!opened.source) {
      state.SkipWithError(opened.error.text.c_str());
      return;
    }
    for (std::int64_t pass = 0; pass < state.range(2); ++pass) {
      opened.source->rewind();
      while (opened.source->readSome(buffer.data(), buffer.size()) > 0) {
      }
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  perHour(state);
}
BENCHMARK(BM_ConvertForPacking)
    ->Args({48000, 2, 0})
    ->Args({48000, 2, 1})
    ->Args({48000, 2, 2})
    ->Args({44100, 2, 2})
    ->Args({12000, 1, 2})
    ->Args({8000, 1, 2})
    ->Unit(benchmark::kMillisecond);

// The resamplers: 0 ... 3 libsoxr's low, medium, high and very high quality, 4 ... 6
// libsamplerate's fastest, medium and best sinc.
struct Resampler {
  virtual ~Resampler() = default;
  // Resamples `in` (mono, 48 kHz) to 8 kHz, appending to `out`.
  virtual void run(const std::vector<float>& in, std::vector<float>& out) = 0;
};

struct Soxr : Resampler {
  unsigned long recipe;
  explicit Soxr(unsigned long r) : recipe(r) {}
  void run(const std::vector<float>& in, std::vector<float>& out) override {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t s = soxr_create(48000, 8000, 1, nullptr, &io, &quality, &runtime);
    std::vector<float> block(4096);
    for (std::size_t at = 0;; at += 4096) {
      const bool end = at >= in.size();
      const std::size_t n = end ? 0 : std::min<std::size_t>(4096, in.size() - at);
      std::size_t used = 0;
      std::size_t made = 0;
      std::size_t offset = 0;
      do {
        soxr_process(s, end ? nullptr : in.data() + at + offset, n - offset, &used, block.data(), block.size(), &made);
        offset += used;
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(made));
      } while (made > 0 && (end || offset < n));
      if (end) break;
    }
    soxr_delete(s);
  }
};

#ifdef QUILLO_HAVE_SAMPLERATE
struct Lsr : Resampler {
  int type;
  explicit Lsr(int t) : type(t) {}
  void run(const std::vector<float>& in, std::vector<float>& out) override {
    int error = 0;
    SRC_STATE* s = src_new(type, 1, &error);
    std::vector<float> block(4096);
    for (std::size_t at = 0;; at += 4096) {
      const bool end = at >= in.size();
      SRC_DATA d{};
      d.data_in = end ? nullptr : in.data() + at;
      d.input_frames = end ? 0 : static_cast<long>(std::min<std::size_t>(4096, in.size() - at));
      d.end_of_input = end;
      d.src_ratio = 8000.0 / 48000.0;
      do {
        d.data_out = block.data();
        d.output_frames = static_cast<long>(block.size());
        src_process(s, &d);
        out.insert(out.end(), block.begin(), block.begin() + d.output_frames_gen);
        d.data_in += d.input_frames_used;
        d.input_frames -= d.input_frames_used;
      } while (d.output_frames_gen > 0 && (end || d.input_frames > 0));
      if (end) break;
    }
    src_delete(s);
  }
};
#endif

std::unique_ptr<Resampler> resampler(std::int64_t which) {
  static const unsigned long recipes[] = {SOXR_LQ, SOXR_MQ, SOXR_HQ, SOXR_VHQ};
  if (which < 4) return std::make_unique<Soxr>(recipes[which]);
#ifdef QUILLO_HAVE_SAMPLERATE
  static const int types[] = {SRC_SINC_FASTEST, SRC_SINC_MEDIUM_QUALITY, SRC_SINC_BEST_QUALITY};
  return std::make_unique<Lsr>(types[which - 4]);
#else
  return nullptr;
#endif
}

std::vector<float> toneAt48k(double hz, std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t j = 0; j < n; ++j)
    x[j] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(j) / 48000.0));
  return x;
}

// The level in dB of `hz` in the middle of an 8 kHz signal, relative to amplitude 0.5,
// and (in `restDb`) what remains once that tone is fitted out.
double levelDb(const std::vector<float>& y, double hz, double* restDb = nullptr) {
  const std::size_t first = y.size() / 4;
  const std::size_t last = y.size() - y.size() / 4;
  double c = 0.0;
  double s = 0.0;
  for (std::size_t j = first; j < last; ++j) {
    const double angle = 2.0 * std::numbers::pi * hz * static_cast<double>(j) / 8000.0;
    c += y[j] * std::cos(angle);
    s += y[j] * std::sin(angle);
  }
  const double n = static_cast<double>(last - first);
  const double a = 2.0 * c / n;
  const double b = 2.0 * s / n;
  if (restDb) {
    double rest = 0.0;
    for (std::size_t j = first; j < last; ++j) {
      const double angle = 2.0 * std::numbers::pi * hz * static_cast<double>(j) / 8000.0;
      const double r = y[j] - a * std::cos(angle) - b * std::sin(angle);
      rest += r * r;
    }
    *restDb = 10.0 * std::log10(rest / n / (0.5 * 0.25));
  }
  return 20.0 * std::log10(std::hypot(a, b) / 0.5);
}

// Argument: the resampler.
void BM_Resample48kTo8k(benchmark::State& state) {
  auto r = resampler(state.range(0));
  if (!r) {
    state.SkipWithError("libsamplerate is not installed");
    return;
  }
  static const char* names[] = {"soxr LQ", "soxr MQ", "soxr HQ", "soxr VHQ",
                                "lsr fastest", "lsr medium", "lsr best"};
  state.SetLabel(names[state.range(0)]);
  // Quality: a 1 kHz tone's noise and distortion, the gain at 3500 Hz, and what a tone
  // at 5 kHz and at 4.4 kHz leaves behind (at their aliases, 3 kHz and 3.6 kHz).
  {
    std::vector<float> y;
    double restDb = 0.0;
    r->run(toneAt48k(1000, 96000), y);
    levelDb(y, 1000, &restDb);
    state.counters["noiseDb"] = restDb;
    y.clear();
    r->run(toneAt48k(3500, 96000), y);
    state.counters["gain3500Db"] = levelDb(y, 3500);
    y.clear();
    r->run(toneAt48k(5000, 96000), y);
    state.counters["alias5000Db"] = levelDb(y, 3000);
    y.clear();
    r->run(toneAt48k(4400, 96000), y);
    state.counters["alias4400Db"] = levelDb(y, 3600);
  }
  const std::vector<float> in = toneAt48k(710, static_cast<std::size_t>(benchSeconds) * 48000);
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(benchSeconds) * 8000 + 1000);
  for (auto _ : state) {
    out.clear();
    r->run(in, out);
    benchmark::DoNotOptimize(out.data());
  }
  perHour(state);
}
BENCHMARK(BM_Resample48kTo8k)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillo
