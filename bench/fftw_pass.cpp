// The yardstick for a whole packing run: one process that reads a classic recording
// (a 58-byte header, then 8-bit samples) in fixed-size chunks and runs an optimised
// FFT library's single-precision 1024-point transform on every whole block, with the
// survey's power sums: re^2 + im^2 of terms 0 ... 511 in double, rounded to float, added
// to a sum per term. It prints the total of those sums, so that none of the work can be
// left out. Built only where the library is installed; not installed.
//
// The plan is made without measuring (FFTW_ESTIMATE): measuring takes longer than the
// transforms of a short file, and a program that runs once per recording could not keep
// its result. --real uses the real-input transform instead of the complex one. The time
// spent planning goes to standard error, so that it can be told apart.
//
//   fftw_pass [--real] RECORDING.WAV
#include <fftw3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int blockLength = 1024;
constexpr int terms = blockLength / 2;
constexpr long headerBytes = 58;
// Bytes read at a time: a whole number of blocks, so that a block never spans two reads.
constexpr std::size_t chunkBytes = 64 * blockLength;

}  // namespace

int main(int argc, char** argv) {
  const bool real = argc == 3 && std::strcmp(argv[1], "--real") == 0;
  if (argc != 2 && !real) {
    std::fprintf(stderr, "usage: fftw_pass [--real] RECORDING.WAV\n");
    return 2;
  }
  const char* name = argv[argc - 1];
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr || std::fseek(file, headerBytes, SEEK_SET) != 0) {
    std::fprintf(stderr, "fftw_pass: cannot read %s\n", name);
    return 1;
  }

  fftwf_complex* in = fftwf_alloc_complex(blockLength);
  float* realIn = fftwf_alloc_real(blockLength);
  fftwf_complex* out = fftwf_alloc_complex(blockLength);
  const auto planStart = std::chrono::steady_clock::now();
  fftwf_plan plan = real ? fftwf_plan_dft_r2c_1d(blockLength, realIn, out, FFTW_ESTIMATE)
                         : fftwf_plan_dft_1d(blockLength, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
  const std::chrono::duration<double, std::milli> planTime =
      std::chrono::steady_clock::now() - planStart;
  std::fprintf(stderr, "fftw_pass: planning took %.3f ms\n", planTime.count());
  std::vector<std::uint8_t> chunk(chunkBytes);
  std::vector<float> powerSum(terms, 0.0f);

  // Every read but the last fills the chunk; the bytes after the last whole block of
  // the file are left out, as the survey leaves them out.
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
    for (std::size_t at = 0; at + blockLength <= got; at += blockLength) {
      for (int j = 0; j < blockLength; ++j) {
        const auto value = static_cast<float>(chunk[at + j] - 128);
        if (real) {
          realIn[j] = value;
        } else {
          in[j][0] = value;
          in[j][1] = 0.0f;
        }
      }
      fftwf_execute(plan);
      for (int k = 0; k < terms; ++k) {
        const double re = out[k][0];
        const double im = out[k][1];
        powerSum[k] += static_cast<float>(re * re + im * im);
      }
    }
    if (got < chunk.size()) break;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);

  double total = 0.0;
  for (float sum : powerSum) total += sum;
  std::printf("%.9g\n", total);

  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(realIn);
  fftwf_free(out);
  return failed ? 1 : 0;
}
