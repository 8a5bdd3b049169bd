// The yardstick for the survey: one pass of an optimised single-precision FFT library
// over the same blocks (1024-point real transform of the sample bytes, then the power
// of terms 3 ... 511), per block. Built only where the library is installed; the
// program keeps its own transform.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

void BM_LibrarySurveyPass(benchmark::State& state) {
  const int n = 1024;
  const std::int64_t blocks = 1024;
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(blocks * n));
  std::uint32_t lcg = 12345;
  for (std::size_t j = 0; j < samples.size(); ++j) {
    lcg = lcg * 1664525u + 1013904223u;
    samples[j] = static_cast<std::uint8_t>(128 + 100 * std::cos(2.0 * 3.141592653589793 * j / 8.0) +
                                           (lcg >> 29));
  }
  float* in = fftwf_alloc_real(n);
  fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  std::vector<float> powerSum(512, 0.0f);
  for (auto _ : state) {
    for (std::int64_t b = 0; b < blocks; ++b) {
      const std::uint8_t* block = samples.data() + b * n;
      for (int j = 0; j < n; ++j) in[j] = static_cast<float>(block[j] - 128);
      fftwf_execute(plan);
      for (int k = 3; k < 512; ++k) {
        powerSum[k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
      }
    }
    benchmark::DoNotOptimize(powerSum.data());
  }
  state.SetItemsProcessed(state.iterations() * blocks);
  state.SetLabel("per item: one block");
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(BM_LibrarySurveyPass)->Unit(benchmark::kMicrosecond);

}  // namespace
