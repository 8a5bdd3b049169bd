// The yardstick for a whole packing run: one process that reads a classic recording
// (a 58-byte header, then 8-bit samples) in fixed-size chunks and runs an optimised
// FFT library's complex single-precision 1024-point transform on every whole block,
// with the survey's power sums: re^2 + im^2 of terms 0 ... 511 in double, rounded to
// float, added to a sum per term. It prints the total of those sums, so that none of
// the work can be left out. Built only where the library is installed; not installed.
//
//   fftw_pass RECORDING.WAV
#include <fftw3.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int blockLength = 1024;
constexpr int terms = blockLength / 2;
constexpr long headerBytes = 58;
// Bytes read at a time: a whole number of blocks, so that a block never spans two reads.
constexpr std::size_t chunkBytes = 64 * blockLength;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fftw_pass RECORDING.WAV\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr || std::fseek(file, headerBytes, SEEK_SET) != 0) {
    std::fprintf(stderr, "fftw_pass: cannot read %s\n", argv[1]);
    return 1;
  }

  fftwf_complex* in = fftwf_alloc_complex(blockLength);
  fftwf_complex* out = fftwf_alloc_complex(blockLength);
  fftwf_plan plan = fftwf_plan_dft_1d(blockLength, in, out, FFTW_FORWARD, FFTW_MEASURE);
  std::vector<std::uint8_t> chunk(chunkBytes);
  std::vector<float> powerSum(terms, 0.0f);

  // Every read but the last fills the chunk; the bytes after the last whole block of
  // the file are left out, as the survey leaves them out.
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
    for (std::size_t at = 0; at + blockLength <= got; at += blockLength) {
      for (int j = 0; j < blockLength; ++j) {
        in[j][0] = static_cast<float>(chunk[at + j] - 128);
        in[j][1] = 0.0f;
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
  fftwf_free(out);
  return failed ? 1 : 0;
}
