// Writes kernels/twiddle_values.cpp, the table entries as exact hexadecimal float
// constants, to standard output:  make_twiddles > kernels/twiddle_values.cpp
// Run it only to change the definition of the entries; a test checks that the file
// in the repository is what it writes.
#include <array>
#include <cstdio>

#include "kernels/twiddle_formula.h"

namespace {

void printEntries(const char* name, const std::array<float, quillo::fftLength>& entries) {
  std::printf("const std::array<float, fftLength> %s = {\n", name);
  for (int n = 0; n < quillo::fftLength; n += 4) {
    std::printf("   ");
    for (int k = n; k < n + 4; ++k) {
      // %a of a float widened to double is exact, and so is the literal read back.
      std::printf(" %af,", static_cast<double>(entries[k]));
    }
    std::printf("\n");
  }
  std::printf("};\n");
}

}  // namespace

int main() {
  std::array<float, quillo::fftLength> sine{};
  std::array<float, quillo::fftLength> cosine{};
  quillo::computeTwiddleEntries(sine, cosine);
  std::printf(
      "// Written by kernels/make_twiddles.cpp; do not edit. The sine and cosine of\n"
      "// (n - 1) times the float step 0.0061359233, for entries n = 1 ... 1024, as exact\n"
      "// float constants, so that the table has the same bits on every machine.\n"
      "#include \"kernels/twiddle_table.h\"\n"
      "\n"
      "namespace quillo {\n"
      "\n");
  printEntries("twiddleSines", sine);
  std::printf("\n");
  printEntries("twiddleCosines", cosine);
  std::printf(
      "\n"
      "}  // namespace quillo\n");
  return 0;
}
