#include "kernels/fft.h"

#include <cstdint>

#include "format/sampling.h"

namespace quillo {

namespace {

constexpr std::int32_t silence = silenceByte;

// One butterfly: TR and TI are each formed in double (the products are exact there) and
// rounded to float once; a single float sum or difference needs no double, it rounds to
// the same bits.
inline void butterfly(float a, float c, float b, float d, double cosine, double minusSine,
                      float& pr, float& pi, float& qr, float& qi) {
  const float tr = static_cast<float>(cosine * b - minusSine * double{d});
  const float ti = static_cast<float>(cosine * d + minusSine * double{b});
  qr = a - tr;
  qi = c - ti;
  pr = a + tr;
  pi = c + ti;
}

// A stage of half-span h in place: every group of 2h positions.
template <std::int32_t h>
void stage(float* re, float* im, const double* wr, const double* wi) {
  for (std::int32_t g = 0; g < fftLength; g += 2 * h) {
    float* pr = re + g;
    float* pi = im + g;
    float* qr = re + g + h;
    float* qi = im + g + h;
    for (std::int32_t m = 0; m < h; ++m) {
      butterfly(pr[m], pi[m], qr[m], qi[m], wr[m], wi[m], pr[m], pi[m], qr[m], qi[m]);
    }
  }
}

// The same from one pair of arrays into another.
template <std::int32_t h>
void stage(const float* fromRe, const float* fromIm, float* re, float* im, const double* wr,
           const double* wi) {
  for (std::int32_t g = 0; g < fftLength; g += 2 * h) {
    for (std::int32_t m = 0; m < h; ++m) {
      const std::int32_t p = g + m;
      const std::int32_t q = p + h;
      butterfly(fromRe[p], fromIm[p], fromRe[q], fromIm[q], wr[m], wi[m], re[p], im[p], re[q],
                im[q]);
    }
  }
}

}  // namespace

// One butterfly at a time.
void Fft1024(SampleBlock& block, const TwiddleTable& table) {
  float* re = block.re.data();
  float* im = block.im.data();
  // Stages 1 and 2 read the block in bit-reversed order and write here; stage 3 writes
  // back into the block.
  float workRe[fftLength];
  float workIm[fftLength];

  // The bit-reversal permutation with stages 1 and 2, one group of four at a time:
  // positions 4i ... 4i + 3 of the permuted sequence come from s, s + 512, s + 256 and
  // s + 768, s being 4i reversed. Rotation factors 1 and -i need sums and differences only.
  for (std::int32_t i = 0; i < fftLength / 4; ++i) {
    const std::int32_t s = table.quadSources[i];
    const float xr0 = re[s], xr1 = re[s + 512], xr2 = re[s + 256], xr3 = re[s + 768];
    const float xi0 = im[s], xi1 = im[s + 512], xi2 = im[s + 256], xi3 = im[s + 768];
    // Stage 1: the pairs (0, 1) and (2, 3).
    const float r0 = xr0 + xr1;
    const float i0 = xi0 + xi1;
    const float r1 = xr0 - xr1;
    const float i1 = xi0 - xi1;
    const float r2 = xr2 + xr3;
    const float i2 = xi2 + xi3;
    const float r3 = xr2 - xr3;
    const float i3 = xi2 - xi3;
    // Stage 2: (0, 2) with rotation 1, (1, 3) with rotation -i.
    float* outRe = workRe + 4 * i;
    float* outIm = workIm + 4 * i;
    outRe[0] = r0 + r2;
    outIm[0] = i0 + i2;
    outRe[2] = r0 - r2;
    outIm[2] = i0 - i2;
    outRe[1] = r1 + i3;
    outIm[1] = i1 - r3;
    outRe[3] = r1 - i3;
    outIm[3] = i1 + r3;
  }

  // Stages 3 to 10. The factors of the stage of half-span h start at entry h - 4, behind
  // the 4 + 8 + ... + h / 2 of the stages before it.
  const double* wr = table.stageCos.data();
  const double* wi = table.stageMinusSin.data();
  stage<4>(workRe, workIm, re, im, wr, wi);
  stage<8>(re, im, wr + 4, wi + 4);
  stage<16>(re, im, wr + 12, wi + 12);
  stage<32>(re, im, wr + 28, wi + 28);
  stage<64>(re, im, wr + 60, wi + 60);
  stage<128>(re, im, wr + 124, wi + 124);
  stage<256>(re, im, wr + 252, wi + 252);
  stage<512>(re, im, wr + 508, wi + 508);
}

void blockPowers(const std::uint8_t* bytes, const TwiddleTable& table, float* power) {
  SampleBlock block;
  for (std::int32_t n = 0; n < fftLength; ++n) {
    block.re[n] = static_cast<float>(bytes[n] - silence);
  }
  Fft1024(block, table);
  for (std::int32_t n = 0; n < fftLength / 2; ++n) {
    const double re = block.re[n];
    const double im = block.im[n];
    power[n] = static_cast<float>(re * re + im * im);
  }
}

}  // namespace quillo
