// The twiddle table and the 1024-point transform: known transforms, a plain DFT as the
// model, and bit-identity with a straightforward scalar transcription of the algorithm.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "kernels/fft.h"
#include "kernels/kernel_table.h"
#include "kernels/twiddle_formula.h"
#include "kernels/twiddle_table.h"
#include "tests/support/kernel_params.h"
#include "tests/support/twiddles.h"

namespace quillo {
namespace {

// The algorithm as written, one step at a time: 1-based positions, the bit reversal by
// halving a float, rotation factors read from the named entries, every sum and product
// formed in double and rounded to float where it is stored.
void plainTransform(SampleBlock& block, const TwiddleTable& table) {
  float re[fftLength + 1];
  float im[fftLength + 1];
  for (int n = 1; n <= fftLength; ++n) {
    re[n] = block.re[n - 1];
    im[n] = block.im[n - 1];
  }
  auto sine = [&](int entry) { return table.sine[entry - 1]; };
  auto cosine = [&](int entry) { return table.cosine[entry - 1]; };
  auto add = [](float x, float y) { return static_cast<float>(double{x} + double{y}); };
  auto sub = [](float x, float y) { return static_cast<float>(double{x} - double{y}); };

  for (int n = 1; n <= fftLength; ++n) {
    float q = static_cast<float>(n - 1);
    int r = 0;
    for (int step = 0; step < 10; ++step) {
      r = 2 * r;
      float half = q / 2.0f;
      float whole = std::trunc(half);
      if (half - whole >= 9.765625e-05f) r += 1;
      q = whole;
    }
    r += 1;
    if (r > n) {
      std::swap(re[n], re[r]);
      std::swap(im[n], im[r]);
    }
  }

  for (int p = 1; p <= 1023; p += 2) {
    float a = re[p], c = im[p], b = re[p + 1], d = im[p + 1];
    re[p + 1] = sub(a, b);
    im[p + 1] = sub(c, d);
    re[p] = add(a, b);
    im[p] = add(c, d);
  }

  for (int g = 1; g <= 1021; g += 4) {
    float a = re[g], c = im[g], b = re[g + 2], d = im[g + 2];
    re[g + 2] = sub(a, b);
    im[g + 2] = sub(c, d);
    re[g] = add(a, b);
    im[g] = add(c, d);
    a = re[g + 1], c = im[g + 1], b = re[g + 3], d = im[g + 3];
    re[g + 3] = sub(a, d);
    im[g + 3] = add(c, b);
    re[g + 1] = add(a, d);
    im[g + 1] = sub(c, b);
  }

  int s = 128;
  for (int h = 4; h <= 512; h *= 2, s /= 2) {
    for (int g = 1; g < fftLength; g += 2 * h) {
      for (int m = 1; m <= h; ++m) {
        int p = g + m - 1;
        int q = p + h;
        int t = (m - 1) * s;
        float wi = -sine(t + 1);
        float wr = h == 512 ? cosine(t + 1) : sine(t + 257);
        float a = re[p], c = im[p], b = re[q], d = im[q];
        float tr = static_cast<float>(double{wr} * b - double{wi} * d);
        float ti = static_cast<float>(double{wr} * d + double{wi} * b);
        re[q] = sub(a, tr);
        im[q] = sub(c, ti);
        re[p] = add(a, tr);
        im[p] = add(c, ti);
      }
    }
  }

  for (int n = 1; n <= fftLength; ++n) {
    block.re[n - 1] = re[n];
    block.im[n - 1] = im[n];
  }
}

SampleBlock randomBlock(std::mt19937& generator, bool realOnly) {
  std::uniform_real_distribution<float> value(-128.0f, 127.0f);
  SampleBlock block;
  for (int n = 0; n < fftLength; ++n) {
    block.re[n] = value(generator);
    block.im[n] = realOnly ? 0.0f : value(generator);
  }
  return block;
}

bool sameBits(const SampleBlock& x, const SampleBlock& y) {
  return std::memcmp(x.re.data(), y.re.data(), sizeof x.re) == 0 &&
         std::memcmp(x.im.data(), y.im.data(), sizeof x.im) == 0;
}

TEST(TwiddleTable, NamedEntriesAndEveryEntryCloseToTheExactAngle) {
  const TwiddleTable& table = testing::builtTwiddles();
  EXPECT_EQ(table.sine[0], 0.0f);
  EXPECT_EQ(table.cosine[0], 1.0f);
  EXPECT_EQ(table.sine[256], 1.0f);
  // Every entry is the float nearest to the sine or cosine of (n - 1) times the float
  // step, taken in long double here: off by at most one unit in the last place.
  const long double step = twiddleStep;
  for (int n = 0; n < fftLength; ++n) {
    long double angle = step * n;
    for (auto [entry, exact] :
         {std::pair{table.sine[n], std::sin(angle)}, std::pair{table.cosine[n], std::cos(angle)}}) {
      float exactFloat = static_cast<float>(exact);
      EXPECT_LE(std::fabs(entry - exactFloat),
                std::nextafter(std::fabs(exactFloat), 2.0f) - std::fabs(exactFloat))
          << "entry " << n + 1;
    }
  }
}

// The table is built from the checked-in constants; the formula that defines them, run
// with this machine's sin and cos, gives exactly those bits.
TEST(TwiddleTable, FormulaGivesTheCheckedInConstantsToTheBit) {
  std::array<float, fftLength> sine{};
  std::array<float, fftLength> cosine{};
  computeTwiddleEntries(sine, cosine);
  const TwiddleTable& table = testing::builtTwiddles();
  for (int n = 0; n < fftLength; ++n) {
    EXPECT_EQ(std::memcmp(&sine[n], &twiddleSines[n], sizeof(float)), 0)
        << "sine entry " << n + 1 << ": " << sine[n] << " computed";
    EXPECT_EQ(std::memcmp(&cosine[n], &twiddleCosines[n], sizeof(float)), 0)
        << "cosine entry " << n + 1 << ": " << cosine[n] << " computed";
  }
  EXPECT_EQ(std::memcmp(table.sine.data(), twiddleSines.data(), sizeof table.sine), 0);
  EXPECT_EQ(std::memcmp(table.cosine.data(), twiddleCosines.data(), sizeof table.cosine), 0);
}

TEST(TwiddleTable, BuildingTwiceGivesTheSameTable) {
  TwiddleTable first;
  TwiddleTable second;
  buildTwiddleTable(first);
  buildTwiddleTable(second);
  buildTwiddleTable(second);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

// Position n of the permuted sequence holds element n with its 10 bits reversed: for
// n = 4i + k that is the group's source plus 0, 512, 256 or 768.
TEST(TwiddleTable, QuadSourcesFollowTheBitReversal) {
  const TwiddleTable& table = testing::builtTwiddles();
  const int offsets[4] = {0, 512, 256, 768};
  for (int n = 0; n < fftLength; ++n) {
    int reversed = 0;
    for (int bit = 0; bit < 10; ++bit) reversed |= ((n >> bit) & 1) << (9 - bit);
    EXPECT_EQ(table.quadSources[n / 4] + offsets[n % 4], reversed) << "position " << n;
  }
}

TEST(Fft1024, ZeroBlockStaysZero) {
  SampleBlock block;
  Fft1024(block, testing::builtTwiddles());
  EXPECT_TRUE(sameBits(block, SampleBlock{}));
}

// Known transforms: input x(j), expected X(k), and the tolerance that rounding leaves
// (none for the unit impulse, whose butterflies only add zeros).
TEST(Fft1024, KnownTransforms) {
  using Signal = std::pair<double, double> (*)(int j);
  using Spectrum = std::pair<double, double> (*)(int k);
  struct Case {
    const char* name;
    Signal input;
    Spectrum expected;
    double tolerance;
  };
  const Case cases[] = {
      {"constant 3",
       [](int) {
         return std::pair{3.0, 0.0};
       },
       [](int k) {
         return std::pair{k == 0 ? 3072.0 : 0.0, 0.0};
       },
       1e-3},
      {"cosine at term 5",
       [](int j) {
         return std::pair{std::cos(2.0 * std::numbers::pi * 5 * j / 1024), 0.0};
       },
       [](int k) {
         return std::pair{k == 5 || k == 1019 ? 512.0 : 0.0, 0.0};
       },
       1e-3},
      {"impulse at position 1",
       [](int j) {
         return std::pair{j == 0 ? 1.0 : 0.0, 0.0};
       },
       [](int) {
         return std::pair{1.0, 0.0};
       },
       0.0},
      // Position 257 holds -i.
      {"impulse at position 2",
       [](int j) {
         return std::pair{j == 1 ? 1.0 : 0.0, 0.0};
       },
       [](int k) {
         double angle = -2.0 * std::numbers::pi * k / 1024;
         return std::pair{std::cos(angle), std::sin(angle)};
       },
       1e-6},
  };
  for (const Case& c : cases) {
    SampleBlock block;
    for (int j = 0; j < fftLength; ++j) {
      auto [re, im] = c.input(j);
      block.re[j] = static_cast<float>(re);
      block.im[j] = static_cast<float>(im);
    }
    Fft1024(block, testing::builtTwiddles());
    for (int k = 0; k < fftLength; ++k) {
      auto [re, im] = c.expected(k);
      EXPECT_NEAR(block.re[k], re, c.tolerance) << c.name << ", position " << k + 1;
      EXPECT_NEAR(block.im[k], im, c.tolerance) << c.name << ", position " << k + 1;
    }
  }
}

TEST(Fft1024, RealInputGivesConjugatePairsAndARealHalfRateTerm) {
  std::mt19937 generator(7);
  for (int trial = 0; trial < 4; ++trial) {
    SampleBlock block = randomBlock(generator, true);
    Fft1024(block, testing::builtTwiddles());
    EXPECT_NEAR(block.im[512], 0.0f, 0.01);
    for (int n = 2; n <= 1024; ++n) {
      EXPECT_NEAR(block.re[n - 1], block.re[1026 - n - 1], 0.01) << "position " << n;
      EXPECT_NEAR(block.im[n - 1], -block.im[1026 - n - 1], 0.01) << "position " << n;
    }
  }
}

// The transform against a plain O(n^2) DFT in double: the error stays within what ten
// stages of float rounding can give on values of this size.
TEST(Fft1024, AgreesWithAPlainDft) {
  std::mt19937 generator(11);
  for (bool realOnly : {true, false}) {
    SampleBlock input = randomBlock(generator, realOnly);
    SampleBlock block = input;
    Fft1024(block, testing::builtTwiddles());
    double worst = 0.0;
    for (int k = 0; k < fftLength; ++k) {
      double sumRe = 0.0;
      double sumIm = 0.0;
      for (int j = 0; j < fftLength; ++j) {
        double angle =
            -2.0 * std::numbers::pi * ((static_cast<long>(j) * k) % fftLength) / fftLength;
        sumRe += input.re[j] * std::cos(angle) - input.im[j] * std::sin(angle);
        sumIm += input.re[j] * std::sin(angle) + input.im[j] * std::cos(angle);
      }
      worst = std::max({worst, std::fabs(block.re[k] - sumRe), std::fabs(block.im[k] - sumIm)});
    }
    // Inputs up to 128 over 1024 terms give |X| of a few thousand; float rounding over
    // ten stages leaves errors of a few thousandths.
    EXPECT_LT(worst, 0.01) << (realOnly ? "real input" : "complex input");
  }
}

// Random float blocks, real and complex, and blocks of sample bytes as the survey fills
// them: integers -128 ... 127 with imaginary parts 0.
TEST(Fft1024, SameBitsAsTheStepByStepTransform) {
  std::mt19937 generator(2024);
  for (int trial = 0; trial < 60; ++trial) {
    SampleBlock block;
    if (trial % 3 == 2) {
      for (float& value : block.re)
        value = static_cast<float>(static_cast<int>(generator() % 256) - 128);
    } else {
      block = randomBlock(generator, trial % 3 == 0);
    }
    SampleBlock reference = block;
    Fft1024(block, testing::builtTwiddles());
    plainTransform(reference, testing::builtTwiddles());
    ASSERT_TRUE(sameBits(block, reference)) << "trial " << trial;
  }
}

// Every kernel table that this machine can run gives the bits of the step-by-step
// transform, on the same inputs as above and on blocks with values that stress rounding:
// tiny, huge and signed zeros.
class Fft1024Variant : public testing::KernelTest {};

TEST_P(Fft1024Variant, SameBitsAsTheStepByStepTransform) {
  const Kernels& kernels = *GetParam();
  std::mt19937 generator(99);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int trial = 0; trial < 80; ++trial) {
    SampleBlock block;
    switch (trial % 4) {
      case 0:
        block = randomBlock(generator, true);
        break;
      case 1:
        block = randomBlock(generator, false);
        break;
      case 2:
        for (float& value : block.re)
          value = static_cast<float>(static_cast<int>(generator() % 256) - 128);
        break;
      default:
        // Magnitudes from 1e-30 to 1e30, and zeros of both signs.
        for (int n = 0; n < fftLength; ++n) {
          const float scale = std::pow(10.0f, static_cast<float>(generator() % 61) - 30.0f);
          block.re[n] = generator() % 7 == 0 ? -0.0f : unit(generator) * scale;
          block.im[n] = generator() % 5 == 0 ? 0.0f : unit(generator) * scale;
        }
    }
    SampleBlock reference = block;
    testing::transformOf(kernels)(block, testing::builtTwiddles());
    plainTransform(reference, testing::builtTwiddles());
    ASSERT_TRUE(sameBits(block, reference)) << kernels.name << ", trial " << trial;
  }
}

// The block powers of `kernels` against the step-by-step transform of the bytes as
// floats, then re^2 + im^2 in double rounded once, to the bit.
void expectPowersOfTheStepByStepTransform(const Kernels& kernels, const std::uint8_t* bytes,
                                          const std::string& label) {
  SampleBlock reference;
  for (int n = 0; n < fftLength; ++n) reference.re[n] = static_cast<float>(bytes[n] - 128);
  plainTransform(reference, testing::builtTwiddles());
  float power[fftLength / 2];
  kernels.blockPowers(bytes, testing::builtTwiddles(), power);
  for (int n = 0; n < fftLength / 2; ++n) {
    const double re = reference.re[n];
    const double im = reference.im[n];
    const float expected = static_cast<float>(re * re + im * im);
    ASSERT_EQ(std::memcmp(&power[n], &expected, sizeof expected), 0)
        << kernels.name << ", " << label << ", term " << n;
  }
}

// The powers of a block of sample bytes: the step-by-step transform of the bytes as
// floats, then re^2 + im^2 in double rounded once, to the bit; bytes at both extremes too.
TEST_P(Fft1024Variant, BlockPowersAreThoseOfTheStepByStepTransform) {
  const Kernels& kernels = *GetParam();
  std::mt19937 generator(5);
  for (int trial = 0; trial < 40; ++trial) {
    std::uint8_t bytes[fftLength];
    for (int n = 0; n < fftLength; ++n) {
      switch (trial % 4) {
        case 0:
          bytes[n] = static_cast<std::uint8_t>(generator());
          break;
        case 1:
          bytes[n] = generator() % 2 == 0 ? 0 : 255;
          break;
        case 2:
          bytes[n] = static_cast<std::uint8_t>(128 + static_cast<int>(generator() % 5) - 2);
          break;
        default:
          bytes[n] = static_cast<std::uint8_t>(
              std::lround(128 + 100 * std::cos(2 * std::numbers::pi * (trial + 3) * n / 1024.0)));
      }
    }
    expectPowersOfTheStepByStepTransform(kernels, bytes, "trial " + std::to_string(trial));
    if (HasFatalFailure()) return;
  }
}

// Blocks whose transforms are full of exact zeros and exactly real or imaginary terms,
// where a variant that takes a shortcut for such values would show it: silence, the
// extremes, lone impulses, alternation at the half rate and a quarter-rate pattern.
TEST_P(Fft1024Variant, BlockPowersOfStructuredBytesAreThoseOfTheStepByStepTransform) {
  const Kernels& kernels = *GetParam();
  using Fill = std::uint8_t (*)(int n);
  const std::pair<const char*, Fill> cases[] = {
      {"silence", [](int) -> std::uint8_t { return 128; }},
      {"all 0", [](int) -> std::uint8_t { return 0; }},
      {"all 255", [](int) -> std::uint8_t { return 255; }},
      {"impulse at 0", [](int n) -> std::uint8_t { return n == 0 ? 255 : 128; }},
      {"impulse at 1", [](int n) -> std::uint8_t { return n == 1 ? 0 : 128; }},
      {"impulse at 511", [](int n) -> std::uint8_t { return n == 511 ? 255 : 128; }},
      {"impulse at 1023", [](int n) -> std::uint8_t { return n == 1023 ? 1 : 128; }},
      {"alternating", [](int n) -> std::uint8_t { return n % 2 == 0 ? 0 : 255; }},
      {"quarter rate",
       [](int n) -> std::uint8_t { return n % 4 == 0 ? 228 : (n % 4 == 2 ? 28 : 128); }},
      {"ramp", [](int n) -> std::uint8_t { return static_cast<std::uint8_t>(n); }},
  };
  for (const auto& [name, fill] : cases) {
    std::uint8_t bytes[fftLength];
    for (int n = 0; n < fftLength; ++n) bytes[n] = fill(n);
    expectPowersOfTheStepByStepTransform(kernels, bytes, name);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernelTable, Fft1024Variant, testing::everyKernelTable(),
                         testing::kernelTableName);

}  // namespace
}  // namespace quillo
