// The tables of kernels: each filled, each with a name of its own, and the names that
// choose them.
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kernels/kernel_table.h"
#include "kernels/kernels.h"

namespace quillo {
namespace {

#if QUILLO_X86_KERNELS
// Whether the processor's flags, as the kernel lists them, hold every one named: the
// answer from outside the program, not from the check the kernel tables make. Only an
// x86-64 build asks.
bool cpuHasFlags(const std::set<std::string>& wanted) {
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string word; words >> word;) flags.insert(word);
    for (const std::string& flag : wanted) {
      if (flags.count(flag) == 0) return false;
    }
    return true;
  }
  return false;
}
#endif

TEST(KernelTables, EveryTableFillsEveryEntryUnderANameOfItsOwn) {
  std::set<std::string> names;
  for (const Kernels* table : runnableKernels()) {
    EXPECT_TRUE(isComplete(*table)) << table->name;
    EXPECT_TRUE(names.insert(table->name).second) << table->name;
  }
  ASSERT_FALSE(runnableKernels().empty());
  EXPECT_EQ(runnableKernels().front(), &plainKernels());
  EXPECT_EQ(runnableKernels().back(), &bestKernels());
#if QUILLO_X86_KERNELS
  // An x86-64 build that runs on a processor with AVX2 and FMA has both tables.
  if (cpuHasFlags({"avx2", "fma"})) {
    EXPECT_EQ(names, (std::set<std::string>{"plain", "avx2"}));
  }
#else
  EXPECT_EQ(names, (std::set<std::string>{"plain"}));
#endif
}

TEST(KernelTables, NamesChooseTheirTables) {
  EXPECT_EQ(kernelsNamed("plain"), &plainKernels());
  EXPECT_EQ(kernelsNamed("best"), &bestKernels());
  EXPECT_EQ(kernelsNamed(""), &bestKernels());
  for (const Kernels* table : runnableKernels()) EXPECT_EQ(kernelsNamed(table->name), table);
  EXPECT_EQ(kernelsNamed("Plain"), nullptr);
  EXPECT_EQ(kernelsNamed("avx512"), nullptr);
  EXPECT_EQ(kernelsNamed("plain "), nullptr);
}

}  // namespace
}  // namespace quillo
