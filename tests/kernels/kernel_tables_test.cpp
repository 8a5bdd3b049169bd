// The tables of kernels: each filled, each with a name of its own, and the names that
// choose them.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "kernels/kernel_table.h"
#include "kernels/kernels.h"

namespace quillo {
namespace {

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
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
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
